#include "adapters/qt/QtMoviePlayer.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJSValue>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <cmath>

namespace kestrova::qt {
namespace {

// Walks "_root.a.b.c" to the object that holds the last segment. A "_root" segment names the
// root again wherever it stands. When an object on the way does not exist, the remaining path
// becomes the name of a dynamic property on the last object reached, so that a variable the
// movie does not declare is still stored and reads back.
struct Target {
    QObject* object = nullptr;
    QByteArray property;
};

Target resolve(QObject* root, const std::string& name) {
    if (!root)
        return {};
    const QList<QByteArray> segments = QByteArray::fromStdString(name).split('.');
    QObject* object = root;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QByteArray& segment = segments[i];
        if (segment == "_root") {
            object = root;
            if (i + 1 == segments.size())
                return {};
            continue;
        }
        if (i + 1 == segments.size())
            return {object, segment};
        QObject* next = object->property(segment.constData()).value<QObject*>();
        if (!next) {
            QByteArray rest = segments.mid(i).join('.');
            return {object, rest};
        }
        object = next;
    }
    return {};
}

std::string variantText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.canConvert<QJSValue>() && value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toString().toStdString();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 15).toStdString();
    case QMetaType::QObjectStar:
        return {};
    default:
        return value.toString().toStdString();
    }
}

} // namespace

int twipsToPixels(float twips) {
    return static_cast<int>(std::lround(twips / 15.0f));
}

QtMoviePlayer::QtMoviePlayer(QWidget* parent) : QQuickWidget(parent) {
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setFocusPolicy(Qt::StrongFocus);
}

QtMoviePlayer::~QtMoviePlayer() = default;

void QtMoviePlayer::setWidth(float twips) {
    resize(twipsToPixels(twips), height());
}
void QtMoviePlayer::setHeight(float twips) {
    resize(width(), twipsToPixels(twips));
}
void QtMoviePlayer::setTop(float twips) {
    move(x(), twipsToPixels(twips));
}
void QtMoviePlayer::setLeft(float twips) {
    move(twipsToPixels(twips), y());
}

QObject* QtMoviePlayer::movieRoot() const {
    return root_;
}

void QtMoviePlayer::LoadMovie(int layer, const std::string& path) {
    if (layer != 0)
        return; // one layer: the movie is the whole surface
    loadErrors_.clear();
    const QString file = QString::fromStdString(path);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        loadErrors_ << QStringLiteral("cannot read %1: %2").arg(file, in.errorString());
        qWarning().noquote() << "movie:" << loadErrors_.last();
        return;
    }
    const QByteArray document = in.readAll();

    delete component_;
    component_ = new QQmlComponent(engine(), this);
    connect(component_, &QQmlComponent::progressChanged, this, [this](qreal progress) {
        if (events_ && component_->isLoading())
            events_->onProgress(static_cast<int>(progress * 100));
    });
    // The movie's own name need not end in .qml; its folder is where its imports resolve: the
    // relative ones, and the QML modules that lie beside it (the shipped movie's parts), which
    // come before any module of the same name elsewhere.
    engine()->addImportPath(QFileInfo(file).absolutePath());
    component_->setData(document, QUrl::fromLocalFile(file));
    QObject* object = component_->isReady() ? component_->create() : nullptr;
    if (!object || component_->isError()) {
        for (const QQmlError& error : component_->errors())
            loadErrors_ << error.toString();
        for (const QString& error : loadErrors_)
            qWarning().noquote() << "movie:" << error;
        delete object;
        return;
    }
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        loadErrors_ << QStringLiteral("%1: the movie's root must be an Item").arg(file);
        qWarning().noquote() << "movie:" << loadErrors_.last();
        delete object;
        return;
    }
    setContent(QUrl::fromLocalFile(file), component_, item);
    root_ = object;

    const int signal = object->metaObject()->indexOfSignal("fscommand(QString,QString)");
    if (signal >= 0) {
        const QMetaMethod source = object->metaObject()->method(signal);
        const QMetaMethod slot =
            metaObject()->method(metaObject()->indexOfSlot("onFsCommand(QString,QString)"));
        connect(object, source, this, slot);
    }
}

void QtMoviePlayer::callMovie(const char* function, const QVariant& argument) {
    QObject* root = root_;
    if (!root)
        return;
    const QByteArray signature = QByteArray(function) + "(QVariant)";
    if (root->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(root, function, Q_ARG(QVariant, argument));
}

void QtMoviePlayer::onFsCommand(const QString& command, const QString& args) {
    if (events_)
        events_->onFSCommand(command.toStdString(), args.toStdString());
}

void QtMoviePlayer::SetVariable(const std::string& name, const std::string& value) {
    const Target target = resolve(root_, name);
    if (!target.object)
        return;
    const QString text = QString::fromStdString(value);
    if (!target.object->setProperty(target.property.constData(), text)) {
        // A declared property that does not take the text (a typed one): nothing stored.
        // An undeclared one is now a dynamic property that reads back.
        if (target.object->metaObject()->indexOfProperty(target.property.constData()) >= 0)
            qWarning().noquote() << "movie: variable" << QString::fromStdString(name)
                                 << "does not take" << text;
    }
    // The movie learns of every setting, also one that leaves the value as it was.
    QObject* root = root_;
    if (!root)
        return;
    const QMetaObject* meta = root->metaObject();
    const QString variable = QString::fromStdString(name);
    if (meta->indexOfMethod("variableSet(QVariant)") >= 0)
        QMetaObject::invokeMethod(root, "variableSet", Q_ARG(QVariant, QVariant(variable)));
    else if (meta->indexOfMethod("variableSet(QString)") >= 0)
        QMetaObject::invokeMethod(root, "variableSet", Q_ARG(QString, variable));
}

std::string QtMoviePlayer::GetVariable(const std::string& name) {
    const Target target = resolve(root_, name);
    if (!target.object)
        return {};
    return variantText(target.object->property(target.property.constData()));
}

} // namespace kestrova::qt
