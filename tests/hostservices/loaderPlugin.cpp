// A test plug-in whose only import outside the system is its dependency library.
extern "C" int LoaderDependencyValue();
extern "C" __declspec(dllexport) int LoaderPluginValue() { return LoaderDependencyValue() + 1; }
