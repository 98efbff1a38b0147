// The message a stress writer logs for one sequence number, so that the reader can
// tell whose line it is and whether it arrived intact.
#pragma once
#include <string>

// "w<writer> t<thread> s<sequence> " followed by a padding whose length and letters
// follow from the three numbers and the largest padding.
std::string StressMessage(int writer, int thread, int sequence, int maxPadding);
