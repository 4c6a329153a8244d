// Under Wine, the tests start Linux tools (openssl, python3, unzip, 7z, bsdtar, zbarimg) by name.
// Wine starts a Unix program without waiting for it, so every tool gets this small Windows
// program under its own name: it runs /usr/bin/<name> in the current folder with its arguments
// (Windows paths turned into Unix ones), waits, and passes its output and exit code back. The
// Linux program cannot write into a Windows pipe, so its output goes through files.
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

typedef LONG(CDECL* spawnvp_t)(char* const argv[], int wait);
typedef char*(CDECL* unix_nev_t)(LPCWSTR);

static char* utf8(const wchar_t* w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
    char* s = malloc(n);
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, NULL, NULL);
    return s;
}

// Copies the Unix file at ut to h and removes the file.
static void atad(const char* ut, HANDLE h)
{
    wchar_t w[100];
    swprintf(w, 100, L"Z:%hs", ut);
    FILE* f = _wfopen(w, L"rb");
    if (!f)
        return;
    char puffer[65536];
    size_t n;
    while ((n = fread(puffer, 1, sizeof puffer, f)) > 0) {
        DWORD irva = 0;
        if (!WriteFile(h, puffer, (DWORD)n, &irva, NULL))
            break;
    }
    fclose(f);
    _wremove(w);
}

int main(void)
{
    int n = 0;
    wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
    const spawnvp_t spawnvp = (spawnvp_t)(void (*)(void))GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp");
    const unix_nev_t unix_nev =
        (unix_nev_t)(void (*)(void))GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (!w || !spawnvp || !unix_nev) {
        fprintf(stderr, "unix_hid: not under Wine\n");
        return 127;
    }
    // The tool's name: this program's own, without folder and ".exe".
    wchar_t nev[MAX_PATH];
    GetModuleFileNameW(NULL, nev, MAX_PATH);
    wchar_t* alap = wcsrchr(nev, L'\\') ? wcsrchr(nev, L'\\') + 1 : nev;
    wchar_t* pont = wcsrchr(alap, L'.');
    if (pont)
        *pont = 0;
    wchar_t mappa[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, mappa);
    char allapot[64], ki[80], hiba[80];
    snprintf(allapot, sizeof allapot, "/tmp/unix_hid-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    snprintf(ki, sizeof ki, "%s.ki", allapot);
    snprintf(hiba, sizeof hiba, "%s.hiba", allapot);

    char** argv = calloc(n + 16, sizeof(char*)); // the shell's part, the arguments, the end
    int i = 0;
    argv[i++] = "/bin/sh";
    argv[i++] = "-c";
    argv[i++] = "d=$1 s=$2 k=$3 h=$4; shift 4; cd \"$d\" && \"$@\" > \"$k\" 2> \"$h\" < /dev/null; echo $? > \"$s.tmp\"; mv \"$s.tmp\" \"$s\"";
    argv[i++] = "sh";
    argv[i++] = unix_nev(mappa);
    argv[i++] = allapot;
    argv[i++] = ki;
    argv[i++] = hiba;
    char prog[MAX_PATH + 16];
    snprintf(prog, sizeof prog, "/usr/bin/%s", utf8(alap));
    argv[i++] = prog;
    for (int k = 1; k < n; ++k) {
        const wchar_t* a = w[k];
        const int ut = ((a[0] | 32) >= L'a' && (a[0] | 32) <= L'z' && a[1] == L':' && (a[2] == L'\\' || a[2] == L'/'));
        char* u = ut ? unix_nev(a) : NULL;
        argv[i++] = u ? u : utf8(a);
    }
    // Wine's spawn returns once the program has started, so the end is the exit code's file.
    spawnvp(argv, 1);
    wchar_t wallapot[80];
    swprintf(wallapot, 80, L"Z:%hs", allapot);
    while (GetFileAttributesW(wallapot) == INVALID_FILE_ATTRIBUTES)
        Sleep(20);
    atad(ki, GetStdHandle(STD_OUTPUT_HANDLE));
    atad(hiba, GetStdHandle(STD_ERROR_HANDLE));
    FILE* f = _wfopen(wallapot, L"r");
    int kod = 126;
    if (f) {
        if (fscanf(f, "%d", &kod) != 1)
            kod = 126;
        fclose(f);
        _wremove(wallapot);
    }
    return kod;
}
