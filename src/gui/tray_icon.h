#pragma once

#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// The icon in the desktop's tray: its image, its hint, its menu (filled by the owner), the
// balloon, and the double click.
class TTrayIcon final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTrayIcon)

public:
    explicit TTrayIcon(QObject* Parent = nullptr);
    ~TTrayIcon() override;

    // Whether the desktop offers a tray to show the icon in.
    static bool Available();

    QMenu* PopupMenuTrayIcon() const { return Menu.get(); }
    // The image, by its position in PngImageListMain.
    void SetImage(int Index);
    int Image() const { return ImageIndex; }
    // "Corvela will continue to run in background, ..." for 15 s, replacing a balloon shown.
    void ShowBalloon();

    QSystemTrayIcon* TrayIcon = nullptr;

signals:
    void DoubleClicked();

private:
    std::unique_ptr<QMenu> Menu;
    int ImageIndex = 0;
};
