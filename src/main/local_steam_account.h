#pragma once
// One Steam account that has signed in on this machine; the list is parsed from Steam's
// loginusers.vdf at start-up.
#include "src/steam/login_users.h"
#include "src/steam/steam_id.h"
