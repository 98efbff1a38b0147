/*
 * Defines the one call table that the setup-service client code shares.
 */
#include "access/installer/service/setupServiceCalls.h"

SetupServiceCalls g_setupServiceCalls;
