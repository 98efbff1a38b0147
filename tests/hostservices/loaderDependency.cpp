// A library that test plug-ins import: it is found or not found by the loader.
extern "C" __declspec(dllexport) int LoaderDependencyValue() { return 42; }
