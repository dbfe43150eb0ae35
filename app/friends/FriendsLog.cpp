/*
 * Defines the lcFriends logging category under the name tarnwick.friends.
 */
#include "app/friends/FriendsLog.h"

Q_LOGGING_CATEGORY(lcFriends, "tarnwick.friends")
