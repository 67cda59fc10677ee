#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <mutex>

// One of our own shared modules, loaded on its first use, so that the large libraries it links
// stay out of the program's start. It is looked for beside the running program, then where the
// build put it.
class LazyModule
{
public:
    explicit LazyModule(QString fileName);
    // Looks only in `folders`, in that order.
    LazyModule(QString fileName, QStringList folders);
    LazyModule(const LazyModule&) = delete;
    LazyModule& operator=(const LazyModule&) = delete;

    // The named entry point, or null when the module or the entry cannot be loaded; the log says
    // why, once per module.
    template <typename Function>
    Function* entry(const char* name)
    {
        return reinterpret_cast<Function*>(resolve(name));
    }

    // The folders searched by default: the running program's own, then the build's.
    static QStringList defaultFolders();

private:
    QFunctionPointer resolve(const char* name);
    bool load();

    QString m_fileName;
    QStringList m_folders;
    std::mutex m_mutex;
    QLibrary m_library;
    bool m_tried = false;
    bool m_loaded = false;
    bool m_warned = false;
};
