// The DLL's entry points as COM asks for them: one class, made by one factory.
#include <windows.h>

#include <new>

#include "winshell/handler_id.h"
#include "winshell/provider.h"

namespace kolvane {
namespace {

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(IClassFactory)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // One factory lives as long as the DLL; LockServer keeps the DLL.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    // The factory is a static object, so the count is a constant above zero and no release deletes
    // it. Handing it out leaves live_objects untouched; that counter holds providers and server
    // locks.
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // A provider has no way to delegate its IUnknown to an outer object.
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* provider = new (std::nothrow) ThumbnailProvider();
        if (!provider) return E_OUTOFMEMORY;
        // The provider starts with one reference. On success QueryInterface makes it two and
        // Release leaves the caller's one; for an unknown interface Release takes it from one to
        // zero, which deletes it.
        const HRESULT hr = provider->QueryInterface(riid, out);
        provider->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            InterlockedIncrement(&live_objects);
        else
            InterlockedDecrement(&live_objects);
        return S_OK;
    }
};

Factory factory;

}  // namespace
}  // namespace kolvane

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Kept so that the helper is looked for beside this DLL, not beside the program that
        // loaded it.
        kolvane::this_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != kolvane::THUMBNAIL_HANDLER_CLSID) return CLASS_E_CLASSNOTAVAILABLE;
    return kolvane::factory.QueryInterface(riid, out);
}

// One live provider or one outstanding lock is enough to answer S_FALSE.
HRESULT STDAPICALLTYPE DllCanUnloadNow() { return kolvane::live_objects == 0 ? S_OK : S_FALSE; }

}  // extern "C"
