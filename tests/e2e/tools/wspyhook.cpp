// wspyhook.dll - the recording half of `wspy record`. Loaded by Wine into every process on the
// display that handles a sent message while the hook is set, it appends each WM_SETTEXT (the text
// a program puts into a caption or control) to the file named by WSPY_HOOK_LOG in that process's
// environment, one line per text:  top=[<caption of the top-level window>] id=<control id> text=[<text>]
// This catches texts that stand for only a moment, such as a status line written just before its
// dialog closes, which no poll from outside can read reliably.
// Built with i686-w64-mingw32-g++ -O2 -static -s -shared -Wl,--kill-at; a test tool, not product.
#include <windows.h>
#include <stdio.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK WspyCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* c = (const CWPSTRUCT*)lParam;
    if (code == HC_ACTION && c->message == WM_SETTEXT && c->lParam) {
        char path[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("WSPY_HOOK_LOG", path, sizeof path);
        if (n > 0 && n < sizeof path) {
            char top[512] = "";
            HWND root = GetAncestor(c->hwnd, GA_ROOT);
            if (root && root != c->hwnd) GetWindowTextA(root, top, sizeof top);
            // The text comes as the sender passed it: message boxes set theirs as UTF-16.
            const char* text = (const char*)c->lParam;
            char narrow[2048];
            if (text[0] && !text[1]) {
                if (!WideCharToMultiByte(CP_ACP, 0, (LPCWSTR)c->lParam, -1, narrow, sizeof narrow, NULL, NULL))
                    narrow[0] = 0;
                text = narrow;
            }
            FILE* f = fopen(path, "ab");
            if (f) {
                fprintf(f, "top=[%s] id=%d text=[%s]\n", top, root == c->hwnd ? 0 : GetDlgCtrlID(c->hwnd), text);
                fclose(f);
            }
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}
