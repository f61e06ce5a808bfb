/*
 * Finds the folders that hold ICC profiles and reads a screen's profile from the X server. The
 * folder search follows the environment and keeps only existing absolute directories, the user's
 * before the system's. The profile is a property on the root window, read over a short-lived
 * connection, and any failure on the way gives an empty array.
 */
#include "platform/KsOsColorSystem.h"

#include <QDir>
#include <QFileInfo>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

QString environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

void addFolder(QStringList& folders, const QString& path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return;
    // Cleaned before the comparison, so that /usr/share/ and /usr/share in the same list yield one
    // folder.
    const QString clean = QDir::cleanPath(path);
    if (!folders.contains(clean) && QFileInfo(clean).isDir())
        folders.append(clean);
}

struct ConnectionCloser
{
    // A connection that failed to open must be released this way too, so screenProfile wraps it
    // before checking for errors.
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB replies are allocated with malloc and belong to the caller, hence free as the deleter.
template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

xcb_window_t rootWindow(xcb_connection_t* c, int screenNumber)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // rem counts the screens left, so a number past the last one ends the loop and gives no
    // window.
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == screenNumber)
            return it.data->root;
    }
    return XCB_WINDOW_NONE;
}

xcb_atom_t existingAtom(xcb_connection_t* c, const QByteArray& name)
{
    // The 1 asks for an existing atom only: an unknown name gives none instead of being created on
    // the server.
    auto reply = owned(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// One property read of up to length32 32-bit units from the start.
ReplyPtr<xcb_get_property_reply_t> readProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t a,
                                                uint32_t length32)
{
    return owned(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, length32), nullptr));
}

} // namespace

namespace KsOsColorSystem {

QStringList iccFolders()
{
    QStringList folders;
    const QString home = environment("HOME");
    QString dataHome = environment("XDG_DATA_HOME");
    if (dataHome.isEmpty() && !home.isEmpty())
        dataHome = home + QStringLiteral("/.local/share");
    if (!dataHome.isEmpty())
        addFolder(folders, dataHome + QStringLiteral("/icc"));
    if (!home.isEmpty())
        addFolder(folders, home + QStringLiteral("/.color/icc"));
    QString dataDirs = environment("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        addFolder(folders, dir + QStringLiteral("/color/icc"));
    return folders;
}

QString screenProfileAtom(int screen)
{
    // The first screen has no suffix; screen 1 reads _ICC_PROFILE_1.
    if (screen <= 0)
        return QStringLiteral("_ICC_PROFILE");
    return QStringLiteral("_ICC_PROFILE_%1").arg(screen);
}

QByteArray screenProfile(int screen)
{
    if (screen < 0 || environment("DISPLAY").isEmpty())
        return QByteArray();
    // This number comes from DISPLAY and selects the root window, while the screen parameter only
    // selects the property name.
    int screenNumber = 0;
    Connection c(xcb_connect(nullptr, &screenNumber));
    if (!c || xcb_connection_has_error(c.get()))
        return QByteArray();
    const xcb_window_t root = rootWindow(c.get(), screenNumber);
    const xcb_atom_t atom = existingAtom(c.get(), screenProfileAtom(screen).toLatin1());
    if (root == XCB_WINDOW_NONE || atom == XCB_ATOM_NONE)
        return QByteArray();
    // A first read of nothing tells the size; the whole property is read
    // only when it is a byte array of a sane size.
    auto probe = readProperty(c.get(), root, atom, 0);
    // A property that does not exist comes back with format 0 and is rejected here.
    if (!probe || probe->format != 8 || probe->bytes_after == 0 ||
        probe->bytes_after > uint32_t(maxScreenProfileBytes))
        return QByteArray();
    const uint32_t size = probe->bytes_after;
    // Lengths are requested in 32-bit units, so the size is rounded up: 10 bytes need 3 units.
    auto full = readProperty(c.get(), root, atom, (size + 3) / 4);
    // The property can change between the two reads. Growth can leave bytes behind, and any other
    // change of size shows in the length check below.
    if (!full || full->format != 8 || full->bytes_after != 0)
        return QByteArray();
    const int length = xcb_get_property_value_length(full.get());
    if (length <= 0 || uint32_t(length) != size)
        return QByteArray();
    // The array copies the bytes, which are freed with the reply on return.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(full.get())), length);
}

} // namespace KsOsColorSystem
