// What the shell reads from a finished image under Wine, without starting
// it: the program icon and the version information.
//
//   shellview.exe FILE
//
// prints "ICONS <count>", then for the first icon "LARGE <w>x<h>" and
// "SMALL <w>x<h>" as ExtractIconEx loads them, then, when the file has
// version information, "VERSION <file version, four numbers>" and one line
// "STRING <key> <value>" for each key asked for after FILE.
#include <windows.h>

#include <stdio.h>

namespace {

void PrintIconSize(const char *label, HICON icon) {
  ICONINFO info;
  BITMAP bm;
  if (!icon || !GetIconInfo(icon, &info)) {
    printf("%s none\n", label);
    return;
  }
  // A monochrome icon keeps both halves in its mask.
  HBITMAP shown = info.hbmColor ? info.hbmColor : info.hbmMask;
  GetObjectA(shown, sizeof bm, &bm);
  printf("%s %ldx%ld\n", label, bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

void PrintVersion(const char *file, int keys, char **key) {
  DWORD ignored = 0, size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) return;
  static char data[65536];
  if (size > sizeof data || !GetFileVersionInfoA(file, 0, size, data)) return;
  VS_FIXEDFILEINFO *fixed;
  UINT length;
  if (VerQueryValueA(data, "\\", (void **)&fixed, &length))
    printf("VERSION %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
           fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
  for (int i = 0; i < keys; i++) {
    char path[256];
    char *value;
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", key[i]);
    if (VerQueryValueA(data, path, (void **)&value, &length)) printf("STRING %s %s\n", key[i], value);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: shellview FILE [KEY...]\n");
    return 2;
  }
  printf("ICONS %u\n", ExtractIconExA(argv[1], -1, NULL, NULL, 0));
  HICON large = NULL, small = NULL;
  ExtractIconExA(argv[1], 0, &large, &small, 1);
  PrintIconSize("LARGE", large);
  PrintIconSize("SMALL", small);
  PrintVersion(argv[1], argc - 2, argv + 2);
  return 0;
}
