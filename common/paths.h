// Paths and entry names, the one place for their rules: what separates
// components, how a name joins a folder, a path's last component, and which
// entry names a run may create.  Not the file system: creating, finding and
// entering folders is extract/output.h's, through the platform.
//
// Separators: "/" and "\" both separate components, in entry names and in
// the folders a user gives; what is joined here is joined with "\".  Paths
// are scanned by characters of the active code page (NextChar): the second
// byte of a double-byte character may be 0x5C and is no separator.
#ifndef OSTREL_COMMON_PATHS_H
#define OSTREL_COMMON_PATHS_H

#include <stdint.h>

#include "common/state.h"

bool IsSeparator(char c);
// True when the path's last character is "/" or "\".
bool EndsWithSeparator(const char *path);
// Appends "\" unless the text already ends in a separator; false when the
// buffer has no room for it.
bool AppendSeparator(char *path, uint32_t size = PATH_SIZE);
void StripTrailingSeparator(char *path);
// The last component: what follows the last separator.
char *BaseName(char *path);
const char *BaseName(const char *path);
// `folder`, a separator unless it ends in one, and `name`, into `path`;
// false when that does not fit (the path is then no use: cut, it would
// name another file).
bool JoinPath(char *path, uint32_t size, const char *folder, const char *name);

// True for an entry name that stays inside the unzip folder and that Windows
// would not turn into another name.
bool IsSafeEntryName(const char *name, uint32_t storedLength);
// True for a name found in a folder that may be joined to the folder's path
// and name only that entry: one component, no ":", and nothing that Windows
// strips or takes for a device (".." and ".. " name the folder above).
bool IsJoinableName(const char *name);

#endif
