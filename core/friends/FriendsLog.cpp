/*
 * Defines lcFriends, the friends logging category, named tarnwick.friends.
 */
#include "core/friends/FriendsLog.h"

Q_LOGGING_CATEGORY(lcFriends, "tarnwick.friends")
