#pragma once

#include <QPointer>
#include <QQuickWidget>

#include "platform/window/MoviePlayer.h"

class QQmlComponent;

namespace kestrova::qt {

// The movie player: a QML document, loaded from a file of any name, shown in a Quick widget.
// The movie's root item is "_root". Variables are its properties, reached by dotted paths;
// commands arrive through the root's signal fscommand(command, args). See
// docs/movie-contract.md.
class QtMoviePlayer final : public QQuickWidget, public window::MoviePlayer {
    Q_OBJECT
public:
    explicit QtMoviePlayer(QWidget* parent = nullptr);
    ~QtMoviePlayer() override;

    void setEvents(Events* events) override { events_ = events; }

    void setWidth(float twips) override;
    void setHeight(float twips) override;
    void setTop(float twips) override;
    void setLeft(float twips) override;

    void LoadMovie(int layer, const std::string& path) override;
    void SetVariable(const std::string& name, const std::string& value) override;
    std::string GetVariable(const std::string& name) override;

    QObject* movieRoot() const;
    // Calls the root's function of that name with one argument, when the movie has one.
    void callMovie(const char* function, const QVariant& argument);
    // The QML engine's messages from the last load, for the log and for tests.
    const QStringList& loadErrors() const { return loadErrors_; }

private slots:
    void onFsCommand(const QString& command, const QString& args);

private:
    QPointer<QObject> root_;
    QQmlComponent* component_ = nullptr;
    Events* events_ = nullptr;
    QStringList loadErrors_;
};

// Twips (1/1440 inch) to logical pixels, 15 twips a pixel, rounded to the nearest.
int twipsToPixels(float twips);

} // namespace kestrova::qt
