// The taskbar button's progress through ITaskbarList3, which Qt 6 does not wrap. Built on
// Windows only; ui/ablak_jelzes.cpp hands it out.
#include "ui/ablak_jelzes.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <functional>

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

namespace varkonda {

namespace {

class WindowsTalca : public AblakJelzes {
public:
    // ablak: the window whose button it is, for the attention; hwnd: its handle, or none where
    // there is no native window (Qt's offscreen platform).
    WindowsTalca(QWidget* a, std::function<HWND()> h) : ablak(a), hwnd(std::move(h)) {}
    ~WindowsTalca() override
    {
        if (lista)
            lista->Release();
        if (com)
            CoUninitialize();
    }

    bool talca(TalcaAllapot allapot, qint64 kesz, qint64 osszes) override
    {
        const HWND h = hwnd();
        if (!h || !IsWindow(h) || !elokeszit())
            return false;
        switch (allapot) {
        case TalcaAllapot::Nincs:
            return SUCCEEDED(lista->SetProgressState(h, TBPF_NOPROGRESS));
        case TalcaAllapot::Foglalt:
            return SUCCEEDED(lista->SetProgressState(h, TBPF_INDETERMINATE));
        case TalcaAllapot::Halad: {
            // A bar leaves the busy state by the value alone; the state is set for one that
            // was paused or red.
            const ULONGLONG ossz = ULONGLONG(qMax<qint64>(osszes, 1));
            const ULONGLONG k = ULONGLONG(qBound<qint64>(0, kesz, qint64(ossz)));
            return SUCCEEDED(lista->SetProgressState(h, TBPF_NORMAL)) && SUCCEEDED(lista->SetProgressValue(h, k, ossz));
        }
        case TalcaAllapot::Var:
            return SUCCEEDED(lista->SetProgressState(h, TBPF_PAUSED));
        case TalcaAllapot::Hiba:
            return SUCCEEDED(lista->SetProgressState(h, TBPF_ERROR));
        }
        return false;
    }

    void figyelem() override
    {
        if (ablak)
            QApplication::alert(ablak);
        else if (const HWND h = hwnd())
            FlashWindow(h, TRUE);
    }

private:
    // The taskbar's object once, at the first call: long after the window and its button were
    // made. Where there is none (an old shell, a desktop without a taskbar) the calls go silent.
    bool elokeszit()
    {
        if (lista)
            return true;
        if (probalt)
            return false;
        probalt = true;
        // The GUI thread's apartment is Qt's (OLE); a call of our own is balanced in the destructor.
        com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ITaskbarList3* l = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    reinterpret_cast<void**>(&l))))
            return false;
        if (FAILED(l->HrInit())) {
            l->Release();
            return false;
        }
        lista = l;
        return true;
    }

    QWidget* ablak;
    std::function<HWND()> hwnd;
    ITaskbarList3* lista = nullptr;
    bool probalt = false;
    bool com = false;
};

} // namespace

std::shared_ptr<AblakJelzes> windows_talca(QWidget* ablak)
{
    return std::make_shared<WindowsTalca>(ablak, [ablak]() -> HWND {
        // winId() is a window handle only on Qt's Windows platform.
        if (QGuiApplication::platformName() != QLatin1String("windows"))
            return nullptr;
        return reinterpret_cast<HWND>(ablak->window()->winId());
    });
}

std::shared_ptr<AblakJelzes> windows_talca_hwnd(void* hwnd)
{
    return std::make_shared<WindowsTalca>(nullptr, [hwnd] { return static_cast<HWND>(hwnd); });
}

} // namespace varkonda
