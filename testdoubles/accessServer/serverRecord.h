// The double's record of what it received: one line per call, appended and closed at
// once, so that a server that ends abruptly still leaves every line it wrote.
#pragma once
#include <string>

void SetRecordFile(const std::string& path);
void Record(const std::string& line);
