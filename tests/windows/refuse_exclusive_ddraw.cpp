// refuse_exclusive_ddraw.cpp -- a ddraw.dll for the Wine test of the windowed display: hands out
// the system's DirectDraw but answers every request for exclusive access as DirectDraw does while
// another program holds the screen (DDERR_EXCLUSIVEMODEALREADYSET). Placed beside intro.exe and
// loaded instead of the system's (WINEDLLOVERRIDES=ddraw=n,b).
#define CINTERFACE
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ddraw.h>

using CreateFn = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
using SetLevelFn = HRESULT(STDMETHODCALLTYPE*)(IDirectDraw*, HWND, DWORD);

static SetLevelFn system_set_level = nullptr;

static HRESULT STDMETHODCALLTYPE refusing_set_level(IDirectDraw* direct_draw, HWND window, DWORD flags)
{
    if (flags & DDSCL_EXCLUSIVE) return DDERR_EXCLUSIVEMODEALREADYSET;
    return system_set_level(direct_draw, window, flags);
}

// The system's DirectDrawCreate, with SetCooperativeLevel in the object's table replaced.
extern "C" __declspec(dllexport) HRESULT WINAPI DirectDrawCreate(GUID* driver, IDirectDraw** created, IUnknown* outer)
{
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH - 16);
    if (length == 0 || length >= MAX_PATH - 16) return DDERR_GENERIC;
    lstrcatA(path, "\\ddraw.dll");
    HMODULE system = LoadLibraryA(path);
    CreateFn create = system ? reinterpret_cast<CreateFn>(GetProcAddress(system, "DirectDrawCreate")) : nullptr;
    if (!create) return DDERR_GENERIC;
    HRESULT result = create(driver, created, outer);
    if (FAILED(result)) return result;
    IDirectDrawVtbl* table = const_cast<IDirectDrawVtbl*>((*created)->lpVtbl);
    if (table->SetCooperativeLevel == refusing_set_level) return result;
    DWORD protection = 0;
    if (!VirtualProtect(&table->SetCooperativeLevel, sizeof(void*), PAGE_READWRITE, &protection)) return DDERR_GENERIC;
    system_set_level = table->SetCooperativeLevel;
    table->SetCooperativeLevel = refusing_set_level;
    VirtualProtect(&table->SetCooperativeLevel, sizeof(void*), protection, &protection);
    return result;
}
