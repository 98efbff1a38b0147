// What the host executable's exports answer, and what they were asked.
#pragma once
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>
#include "testdoubles/accessService/fakeAccessService.h"

struct AccessHostState {
    IVXAccessService* exportedService = nullptr;  // null: GetVXAccessService answers null
    HRESULT workQueueStatus = S_OK;
    void** expectedLast = nullptr;
    std::vector<std::string> calls;
};
extern AccessHostState g_host;
