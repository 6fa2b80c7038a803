// The main icon as windows show it. The resources also hold the large sizes that the desktop's
// icon theme is installed from; a window never shows those, and decoding every image up front
// was a sizeable part of the window's start-up.

#include "platform/gui/Application.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <map>

namespace plsr {
namespace {

// Title bars, task bars and task switchers ask for nothing larger.
constexpr int WindowIconSizes[] = {16, 22, 24, 32, 48};

QString iconFile(int size) {
    return QStringLiteral(":/icons/pelsaran-%1.png").arg(size);
}

// An icon whose images are read from the resources the first time each size is drawn.
class ResourceIconEngine : public QIconEngine {
public:
    explicit ResourceIconEngine(QList<int> sizes) : sizes_(std::move(sizes)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int wanted = std::max(size.width(), size.height());
        const int source = sourceSize(wanted);
        QPixmap& image = decoded_[source];
        if (image.isNull())
            image.load(iconFile(source), "PNG");
        // Smaller than asked for is an icon's right; larger never.
        if (image.isNull() || (image.width() <= size.width() && image.height() <= size.height()))
            return image;
        return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side =
            std::min({sourceSize(std::max(size.width(), size.height())), size.width(), size.height()});
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : sizes_)
            sizes << QSize(size, size);
        return sizes;
    }

    QIconEngine* clone() const override { return new ResourceIconEngine(*this); }
    QString key() const override { return QStringLiteral("plsr.resource"); }

private:
    // The smallest image at least as large as wanted, else the largest.
    int sourceSize(int wanted) const {
        for (int size : sizes_)
            if (size >= wanted)
                return size;
        return sizes_.last();
    }

    QList<int> sizes_;
    std::map<int, QPixmap> decoded_;
};

} // namespace

QIcon programIcon() {
    QList<int> sizes;
    for (int size : WindowIconSizes)
        if (QFile::exists(iconFile(size)))
            sizes << size;
    if (sizes.isEmpty())
        return QIcon();
    return QIcon(new ResourceIconEngine(std::move(sizes)));
}

} // namespace plsr
