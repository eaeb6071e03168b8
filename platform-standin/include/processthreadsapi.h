// Linux stand-in for the process calls the audio layer makes: opening a
// process by id to read its executable's path. Shapes follow Windows. The
// stand-in's handles are not kernel objects; CloseHandle frees them.
#pragma once

#include <windows.h>

typedef void* HANDLE;
typedef DWORD* PDWORD;

#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define MAX_PATH 260

extern "C" {
// Null when no process has the id (or it cannot be opened).
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
BOOL WINAPI CloseHandle(HANDLE hObject);
// Flags 0: the path in the platform's form ("C:\Program Files\Chat\voicechat.exe",
// or "/usr/bin/voicechat" on Linux). On entry *lpdwSize is the buffer's size in
// characters; on success it is the path's length without the terminator.
// FALSE when the buffer is too small or the process has ended.
BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName,
                                       PDWORD lpdwSize);
}
