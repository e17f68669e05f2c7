// The Windows dialog of selectFiles as a host with windows sees it: owned by
// the host's top-level window, also when one of the host's own tool windows
// is the active one, so the host takes no input while it is open; unowned
// when the host has no active window. Needs a display: dialog_end_to_end.sh
// runs it ("owner" mode) on one of its own, not CTest directly.
#include "loaded_module.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using quarnel::testing::LoadedModule;

// What the timer saw of the dialog while it was open.
struct Seen {
    HWND dialog = nullptr;
    HWND owner = nullptr;
    bool hostTookInput = true;
};

HWND gHost = nullptr;
HWND gTool = nullptr;
Seen gSeen;
int gTicks = 0;

BOOL CALLBACK findDialog(HWND window, LPARAM)
{
    if (window == gHost || window == gTool || !IsWindowVisible(window))
        return TRUE;
    gSeen.dialog = window;
    return FALSE;
}

// Runs inside the dialog's own message loop: looks at the dialog once it
// shows, then cancels it as its Cancel button does.
void CALLBACK lookAtTheDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), findDialog, 0);
    if (!gSeen.dialog) {
        if (++gTicks > 200)
            ADD_FAILURE() << "no dialog appeared within 20 s";
        return;
    }
    KillTimer(nullptr, timer);
    gSeen.owner = GetWindow(gSeen.dialog, GW_OWNER);
    gSeen.hostTookInput = gHost && IsWindowEnabled(gHost);
    PostMessageW(gSeen.dialog, WM_COMMAND, IDCANCEL, 0);
}

HWND makeWindow(DWORD style, DWORD extendedStyle, HWND owner)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuarnelTestHost";
    RegisterClassW(&windowClass); // fails harmlessly once registered
    HWND window = CreateWindowExW(extendedStyle, L"QuarnelTestHost", L"Host", style, 100, 100, 400,
                                  300, owner, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    return window;
}

enum class Active { host, toolWindow, none };

class DialogOwner : public ::testing::TestWithParam<Active> {
  protected:
    void TearDown() override
    {
        if (gTool)
            DestroyWindow(gTool);
        if (gHost)
            DestroyWindow(gHost);
        gHost = gTool = nullptr;
    }
    LoadedModule module;
};

TEST_P(DialogOwner, IsTheHostsTopLevelWindow)
{
    gSeen = {};
    gTicks = 0;
    if (GetParam() != Active::none) {
        gHost = makeWindow(WS_OVERLAPPEDWINDOW, 0, nullptr);
        SetActiveWindow(gHost);
    }
    if (GetParam() == Active::toolWindow) {
        gTool = makeWindow(WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, gHost);
        SetActiveWindow(gTool);
    }
    const HWND active = GetParam() == Active::toolWindow ? gTool : gHost;
    ASSERT_EQ(GetActiveWindow(), active) << "the test could not activate its window";

    SetTimer(nullptr, 0, 100, lookAtTheDialog);
    char filterList[] = "obj";
    EXPECT_EQ(module.call("selectFiles", "", 0, filterList), 0.0f);

    ASSERT_NE(gSeen.dialog, nullptr);
    EXPECT_EQ(gSeen.owner, gHost);
    EXPECT_FALSE(gSeen.hostTookInput) << "the host took input while the dialog was open";
    if (gHost) {
        EXPECT_TRUE(IsWindowEnabled(gHost)) << "the host stays disabled after the dialog";
    }
}

std::string caseName(const ::testing::TestParamInfo<Active>& info)
{
    switch (info.param) {
    case Active::host:
        return "host";
    case Active::toolWindow:
        return "toolWindow";
    case Active::none:
        break;
    }
    return "none";
}

INSTANTIATE_TEST_SUITE_P(Active, DialogOwner,
                         ::testing::Values(Active::host, Active::toolWindow, Active::none),
                         caseName);

} // namespace
