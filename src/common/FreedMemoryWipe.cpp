// Linked into the program (never into a library): every block the process frees is overwritten
// first. Opened texts pass through many copies that are not ours to wipe (Qt's text layouts,
// editors' undo stacks, the copies item views draw from); once their owners are gone, as
// the vault's screens are on a lock, nothing of them is left in the heap.
//
// The program's own definitions of free and realloc take the place of the C library's for every
// library in the process; the allocator itself stays the C library's.
#include <cstddef>
#include <cstring>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* pointer);

void free(void* pointer) noexcept
{
    if (!pointer)
        return;
    explicit_bzero(pointer, malloc_usable_size(pointer));
    __libc_free(pointer);
}

// The C library's realloc would free a block it moves without the overwrite.
void* realloc(void* pointer, size_t size) noexcept
{
    if (!pointer)
        return __libc_malloc(size);
    if (size == 0) {
        free(pointer);
        return nullptr;
    }
    const size_t usable = malloc_usable_size(pointer);
    // A block that shrinks by less than half stays where it is, as the C library would keep it.
    if (size <= usable && size >= usable / 2)
        return pointer;
    void* moved = __libc_malloc(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, pointer, size < usable ? size : usable);
    free(pointer);
    return moved;
}
}
