// The run-time key of requests to the legacy setup service: a word shared with the
// service and values that describe the machine, so both ends arrive at the same key.
#pragma once
#include <windows.h>
#include "access/installer/service/setupRc4.h"

constexpr DWORD kMessageKeyLength = 32;
constexpr DWORD kMessageKeyWideLength = 48;

// Version source of the key: the compatibility version query or the true one.
enum : int {
    kMessageKeyCompatibleVersion = 0,
    kMessageKeyTrueVersion = 1,
};

// The built-in key word (a build setting shared with the service).
const char* SetupKeyWord();
const wchar_t* SetupKeyWordWide();

// The key bytes themselves; values that cannot be read contribute zeros.
void BuildMessageKey(const char* word, int flag, BYTE key[kMessageKeyLength]);
void BuildMessageKeyWide(const wchar_t* word, BYTE key[kMessageKeyWideLength]);

// Keys the state with the bytes above; the key bytes are wiped afterwards.
void DeriveMessageKey(Rc4State* state, const char* word, int flag);
void DeriveMessageKeyWide(Rc4State* state, const wchar_t* word);
