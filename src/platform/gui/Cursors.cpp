/*
 * Keeps a process-wide table from number to cursor, and builds cursors from images in the
 * program's resources. The two steps are separate: a loaded cursor enters the table only when it
 * is passed to setCursor.
 */
#include "platform/gui/Cursors.h"

#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <map>

namespace plsr::Screen {
namespace {

std::map<int, QCursor>& registeredCursors() {
    static std::map<int, QCursor> cursors;
    return cursors;
}

QPoint hotSpotOf(const QImage& image) {
    const QStringList xy = image.text(QStringLiteral("HotSpot")).split(QLatin1Char(','));
    // An image without the text gives an empty string, which splits into one part and ends here.
    if (xy.size() != 2)
        return {0, 0};
    bool xOk = false;
    bool yOk = false;
    const QPoint spot(xy[0].trimmed().toInt(&xOk), xy[1].trimmed().toInt(&yOk));
    // The spot must lie on the image: at 32 by 32 pixels, 31,0 is accepted and 32,0 falls back to
    // 0,0.
    if (!xOk || !yOk || !image.rect().contains(spot))
        return {0, 0};
    return spot;
}

} // namespace

void setCursor(int id, const QCursor& cursor) {
    registeredCursors()[id] = cursor;
}

QCursor cursor(int id) {
    // Looked up with find, because operator[] would add an entry for an unknown number.
    const auto found = registeredCursors().find(id);
    if (found == registeredCursors().end())
        return QCursor(Qt::ArrowCursor);
    return found->second;
}

std::optional<QCursor> loadCursorResource(const QString& name) {
    const QImage image(QStringLiteral(":/cursors/") + name);
    if (image.isNull())
        return std::nullopt;
    const QPoint spot = hotSpotOf(image);
    return QCursor(QPixmap::fromImage(image), spot.x(), spot.y());
}

} // namespace plsr::Screen
