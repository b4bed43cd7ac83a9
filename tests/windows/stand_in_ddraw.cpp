// stand_in_ddraw.cpp -- a ddraw.dll for the Wine tests, placed beside intro.exe and loaded instead of
// the system's (WINEDLLOVERRIDES=ddraw=n,b). It hands out the system's DirectDraw with a fault the
// environment variable STAND_IN_DDRAW names:
//   refuse-exclusive  every request for exclusive access is answered as DirectDraw does while
//                     another program holds the screen (DDERR_EXCLUSIVEMODEALREADYSET);
//   lose-surfaces     12 s after DirectDrawCreate the surfaces are lost, as after Alt+Tab: every
//                     Lock and Flip answers DDERR_SURFACELOST until Restore is called, and the next
//                     two locks after it find the surface filled with white (restored memory holds
//                     anything). Each loss and each restore after it adds a line ("lost",
//                     "restored") to the file STAND_IN_DDRAW_LOG names, when it is set.
//   count-flips       nothing fails; each second after the first flip adds a line "flips N" with
//                     the flips accepted in that second to the STAND_IN_DDRAW_LOG file.
#define CINTERFACE
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ddraw.h>

using CreateFn = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
using SetLevelFn = HRESULT(STDMETHODCALLTYPE*)(IDirectDraw*, HWND, DWORD);
using CreateSurfaceFn = HRESULT(STDMETHODCALLTYPE*)(IDirectDraw*, DDSURFACEDESC*, IDirectDrawSurface**, IUnknown*);
using LockFn = HRESULT(STDMETHODCALLTYPE*)(IDirectDrawSurface*, RECT*, DDSURFACEDESC*, DWORD, HANDLE);
using FlipFn = HRESULT(STDMETHODCALLTYPE*)(IDirectDrawSurface*, IDirectDrawSurface*, DWORD);
using RestoreFn = HRESULT(STDMETHODCALLTYPE*)(IDirectDrawSurface*);

static constexpr DWORD LOSS_AFTER_MS = 12000;

static SetLevelFn system_set_level = nullptr;
static CreateSurfaceFn system_create_surface = nullptr;
static LockFn system_lock = nullptr;
static FlipFn system_flip = nullptr;
static RestoreFn system_restore = nullptr;
static DWORD loss_at = 0;
static int lost = 0;
static int lost_once = 0;
static int junk_locks = 0;
static DWORD second_start = 0;
static int flips_this_second = 0;

// Puts a function into one slot of a shared method table; returns what was there.
template <typename Fn>
static Fn patch(Fn* slot, Fn replacement)
{
    Fn previous = *slot;
    if (previous == replacement) return nullptr;
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection)) return nullptr;
    *slot = replacement;
    VirtualProtect(slot, sizeof(void*), protection, &protection);
    return previous;
}

static HRESULT STDMETHODCALLTYPE refusing_set_level(IDirectDraw* direct_draw, HWND window, DWORD flags)
{
    if (flags & DDSCL_EXCLUSIVE) return DDERR_EXCLUSIVEMODEALREADYSET;
    return system_set_level(direct_draw, window, flags);
}

static void note(const char* line)
{
    char path[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("STAND_IN_DDRAW_LOG", path, sizeof path)) return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, lstrlenA(line), &written, nullptr);
    CloseHandle(file);
}

static int surfaces_lost()
{
    if (!lost_once && GetTickCount() - loss_at >= LOSS_AFTER_MS) {
        lost_once = lost = 1;
        note("lost\n");
    }
    return lost;
}

static HRESULT STDMETHODCALLTYPE losing_lock(IDirectDrawSurface* surface, RECT* rect, DDSURFACEDESC* desc, DWORD flags,
                                             HANDLE event)
{
    if (surfaces_lost()) return DDERR_SURFACELOST;
    HRESULT result = system_lock(surface, rect, desc, flags, event);
    if (SUCCEEDED(result) && junk_locks > 0) {
        --junk_locks;
        BYTE* row = static_cast<BYTE*>(desc->lpSurface);
        for (DWORD y = 0; y < desc->dwHeight; ++y, row += desc->lPitch) FillMemory(row, desc->dwWidth * 4, 0xFF);
    }
    return result;
}

static HRESULT STDMETHODCALLTYPE losing_flip(IDirectDrawSurface* surface, IDirectDrawSurface* target, DWORD flags)
{
    if (surfaces_lost()) return DDERR_SURFACELOST;
    return system_flip(surface, target, flags);
}

static HRESULT STDMETHODCALLTYPE counting_flip(IDirectDrawSurface* surface, IDirectDrawSurface* target, DWORD flags)
{
    HRESULT result = system_flip(surface, target, flags);
    if (result != DD_OK) return result;
    DWORD now = GetTickCount();
    if (second_start == 0) second_start = now;
    while (now - second_start >= 1000) {
        char line[32];
        wsprintfA(line, "flips %d\n", flips_this_second);
        note(line);
        flips_this_second = 0;
        second_start += 1000;
    }
    ++flips_this_second;
    return result;
}

static HRESULT STDMETHODCALLTYPE counting_create_surface(IDirectDraw* direct_draw, DDSURFACEDESC* desc,
                                                         IDirectDrawSurface** created, IUnknown* outer)
{
    HRESULT result = system_create_surface(direct_draw, desc, created, outer);
    if (SUCCEEDED(result) && !system_flip) {
        IDirectDrawSurfaceVtbl* table = const_cast<IDirectDrawSurfaceVtbl*>((*created)->lpVtbl);
        system_flip = patch(&table->Flip, counting_flip);
    }
    return result;
}

static HRESULT STDMETHODCALLTYPE losing_restore(IDirectDrawSurface* surface)
{
    if (lost) {
        junk_locks = 2;
        note("restored\n");
    }
    lost = 0;
    return system_restore(surface);
}

static HRESULT STDMETHODCALLTYPE losing_create_surface(IDirectDraw* direct_draw, DDSURFACEDESC* desc,
                                                       IDirectDrawSurface** created, IUnknown* outer)
{
    HRESULT result = system_create_surface(direct_draw, desc, created, outer);
    if (SUCCEEDED(result) && !system_lock) {
        IDirectDrawSurfaceVtbl* table = const_cast<IDirectDrawSurfaceVtbl*>((*created)->lpVtbl);
        system_lock = patch(&table->Lock, losing_lock);
        system_flip = patch(&table->Flip, losing_flip);
        system_restore = patch(&table->Restore, losing_restore);
    }
    return result;
}

// The system's DirectDrawCreate, with methods of the object's table replaced.
extern "C" __declspec(dllexport) HRESULT WINAPI DirectDrawCreate(GUID* driver, IDirectDraw** created, IUnknown* outer)
{
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH - 16);
    if (length == 0 || length >= MAX_PATH - 16) return DDERR_GENERIC;
    lstrcatA(path, "\\ddraw.dll");
    HMODULE system = LoadLibraryA(path);
    FARPROC found = system ? GetProcAddress(system, "DirectDrawCreate") : nullptr;
    CreateFn create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(found));
    if (!create) return DDERR_GENERIC;
    HRESULT result = create(driver, created, outer);
    if (FAILED(result)) return result;
    char fault[32] = "";
    GetEnvironmentVariableA("STAND_IN_DDRAW", fault, sizeof fault);
    IDirectDrawVtbl* table = const_cast<IDirectDrawVtbl*>((*created)->lpVtbl);
    if (lstrcmpA(fault, "refuse-exclusive") == 0 && !system_set_level) {
        system_set_level = patch(&table->SetCooperativeLevel, refusing_set_level);
    } else if (lstrcmpA(fault, "lose-surfaces") == 0 && !system_create_surface) {
        loss_at = GetTickCount();
        system_create_surface = patch(&table->CreateSurface, losing_create_surface);
    } else if (lstrcmpA(fault, "count-flips") == 0 && !system_create_surface) {
        system_create_surface = patch(&table->CreateSurface, counting_create_surface);
    }
    return result;
}
