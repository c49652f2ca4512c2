#include "gui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
QPoint CentredFrame(QSize Frame) {
    const QScreen* Screen = QGuiApplication::primaryScreen();
    if (!Screen)
        return {};
    QRect Area(QPoint(), Frame);
    Area.moveCenter(Screen->availableGeometry().center());
    return Area.topLeft();
}

// Waits for the frame: the first event after which the frame is larger than the client.
class TFrameWatch final : public QObject {
public:
    explicit TFrameWatch(QWidget* Window) : QObject(Window), Window(Window) {
        Window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        const QEvent::Type Type = Event->type();
        if (Watched == Window && (Type == QEvent::Move || Type == QEvent::Resize ||
                                  Type == QEvent::Show || Type == QEvent::WindowActivate)) {
            const QRect Frame = Window->frameGeometry();
            if (Frame.size() != Window->size()) {
                // Once only: the move below brings events of its own.
                Window->removeEventFilter(this);
                deleteLater();
                // Moved elsewhere by the person (or the window manager) before: left there. A
                // shift within the frame's own size is the window manager fitting the frame.
                const QSize Margins = Frame.size() - Window->size();
                const QPoint Shift = Window->pos() - Placed;
                if (qAbs(Shift.x()) <= Margins.width() && qAbs(Shift.y()) <= Margins.height())
                    Window->move(CentredFrame(Frame.size()));
            }
        }
        return false;
    }

public:
    QPoint Placed;

private:
    QWidget* Window;
};
} // namespace

void CentreOnScreen(QWidget* Window) {
    Window->move(CentredFrame(Window->size()));
    auto* Watch = new TFrameWatch(Window);
    Watch->Placed = Window->pos();
}
