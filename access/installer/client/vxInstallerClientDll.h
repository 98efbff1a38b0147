// The three fronts that the plug-in exports call: one whole request each.
#pragma once

int InstallPackageFront(const wchar_t* packagePath);
int AdvertisePackageFront(const wchar_t* packagePath);
int UnadvertisePackageFront(const wchar_t* packagePath);
