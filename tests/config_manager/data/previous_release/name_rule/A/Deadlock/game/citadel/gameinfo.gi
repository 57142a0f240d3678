"GameInfo"
{
	FileSystem
	{
		SearchPaths
		{
			Game				citadel/addons
			Game				citadel
		}
	}
}
