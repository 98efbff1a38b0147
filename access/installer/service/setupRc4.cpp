/*
 * Key scheduling shuffles the 256 entries of s by the key bytes, and Rc4Crypt XORs the keystream
 * drawn from them over the data. Applying it again from an identically keyed state restores the
 * data.
 */
#include "access/installer/service/setupRc4.h"

void Rc4KeySchedule(Rc4State* state, const BYTE* key, DWORD keyLength)
{
    if (!state)
        return;
    for (DWORD n = 0; n < 256; ++n)
        state->s[n] = n;
    state->i = 0;
    state->j = 0;
    if (!key || keyLength == 0)
        return;
    DWORD j = 0;
    for (DWORD n = 0; n < 256; ++n) {
        j = (j + state->s[n] + key[n % keyLength]) & 0xFF;
        DWORD t = state->s[n];
        state->s[n] = state->s[j];
        state->s[j] = t;
    }
}

void Rc4Crypt(Rc4State* state, BYTE* data, DWORD length)
{
    if (!state || !data)
        return;
    DWORD i = state->i;
    DWORD j = state->j;
    for (DWORD n = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + state->s[i]) & 0xFF;
        DWORD t = state->s[i];
        state->s[i] = state->s[j];
        state->s[j] = t;
        data[n] ^= static_cast<BYTE>(state->s[(state->s[i] + state->s[j]) & 0xFF]);
    }
    // Stored back so that a further call continues the keystream instead of repeating it.
    state->i = i;
    state->j = j;
}
