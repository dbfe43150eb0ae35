/*
 * Defines the logging category for the shared code's warnings and errors.
 */
#include "shared/SharedLog.h"

Q_LOGGING_CATEGORY(lcShared, "tarnwick.shared")
