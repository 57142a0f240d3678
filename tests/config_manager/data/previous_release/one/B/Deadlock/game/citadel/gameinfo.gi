"GameInfo"
{
	FileSystem
	{
		SearchPaths
		{
			Game				citadel
		}
	}
}
