// The RC4 stream cipher that protects requests to the legacy setup service.
#pragma once
#include <windows.h>

// Two indices and the permutation, each in a 32-bit word. Keyed afresh for every request.
struct Rc4State {
    DWORD i;
    DWORD j;
    DWORD s[256];
};

// Keys the state; the key bytes repeat over the 256 steps. An empty key leaves the
// identity permutation.
void Rc4KeySchedule(Rc4State* state, const BYTE* key, DWORD keyLength);
// Enciphers (or deciphers) data in place and advances the state.
void Rc4Crypt(Rc4State* state, BYTE* data, DWORD length);
