/*
 * Computes the text purely from its arguments, so the reader can rebuild what a writer logged.
 */
#include "stressLine.h"
#include <cstdio>

std::string StressMessage(int writer, int thread, int sequence, int maxPadding)
{
    char head[64];
    snprintf(head, sizeof head, "w%02d t%d s%05d ", writer, thread, sequence);
    std::string text(head);
    // Writer 1, thread 0, sequence 2 and maxPadding 60 give 145 % 61 = 23 letters, starting at
    // 'd'.
    int padding = maxPadding > 0 ? (writer * 131 + thread * 17 + sequence * 7) % (maxPadding + 1) : 0;
    for (int i = 0; i < padding; ++i)
        text.push_back(static_cast<char>('a' + (writer + thread + sequence + i) % 26));
    return text;
}
