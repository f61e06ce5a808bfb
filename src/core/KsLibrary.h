#pragma once

#include <QString>

// Holds one optional module (a processor-specific conversion library).
// Modules are loaded only from the program's own folder, by absolute
// path, so that no search path or working folder can substitute another
// library. A loaded module stays loaded for the rest of the process.
class KsLibrary
{
public:
    KsLibrary() = default;
    KsLibrary(const KsLibrary&) = delete;
    KsLibrary& operator=(const KsLibrary&) = delete;

    // A bare file name is taken from the program's folder; any path that
    // leads elsewhere is refused. Failure throws a KsEx naming the module.
    void load(const QString& path);
    bool isLoaded() const { return m_handle != nullptr; }

    // Looks up the exported symbol name + suffix; false, with the pointer
    // untouched, when it is missing.
    template <typename Function>
    bool resolve(const char* name, const char* suffix, Function& function) const
    {
        void* symbol = resolveSymbol(name, suffix);
        if (!symbol)
            return false;
        function = reinterpret_cast<Function>(symbol);
        return true;
    }

    // The canonical folder of the running executable.
    static QString programFolder();

private:
    void* resolveSymbol(const char* name, const char* suffix) const;

    void* m_handle = nullptr;
};
