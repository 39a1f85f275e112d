// The least any Win32 program pays to write a tree of files: for each file
// one create (of a new file: the folder starts empty), writes of up to
// 64 KiB, one setting of the times, one close; for each folder one
// creation.  Nothing else: no existence check, no archive to read, no
// window, no message queue.  Under wine64 its
// time is the floor under the stub's, so that a ratio to sfxrun can be told
// apart into what Wine costs and what the stub adds.
//
//     wine wine_floor.exe LIST FOLDER
//
// LIST holds one line per entry, in the archive's order: "D <path>" for a
// folder, "F <size> <path>" for a file, the path relative and with "\".
// Built by bench/extract_bench.py with the x86-64 MinGW compiler; it is a
// measuring tool, never part of the product.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  FILE *list = fopen(argv[1], "rb");
  if (!list) return 2;
  static char block[65536];
  memset(block, 'f', sizeof block);
  FILETIME time;
  DosDateTimeToFileTime(0x5A8F, 0x6B2E, &time);
  LocalFileTimeToFileTime(&time, &time);
  char line[1024], path[MAX_PATH + 1];
  CreateDirectoryA(argv[2], nullptr);
  while (fgets(line, sizeof line, list)) {
    line[strcspn(line, "\r\n")] = 0;
    unsigned long size = 0;
    char *name = line + 2;
    if (line[0] == 'F') {
      size = strtoul(name, &name, 10);
      name++;
    }
    if (snprintf(path, sizeof path, "%s\\%s", argv[2], name) >= (int)sizeof path) return 3;
    if (line[0] == 'D') {
      CreateDirectoryA(path, nullptr);
      continue;
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    for (unsigned long left = size; left;) {
      DWORD piece = left < sizeof block ? (DWORD)left : (DWORD)sizeof block, put = 0;
      if (!WriteFile(file, block, piece, &put, nullptr) || put != piece) return 5;
      left -= piece;
    }
    SetFileTime(file, &time, &time, &time);
    CloseHandle(file);
  }
  return 0;
}
