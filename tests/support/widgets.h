#pragma once
// Reaches a widget the way a user's tools do: by its object name under a window or dialog. A
// missing or differently typed widget ends the test with its name instead of a null pointer.

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

template <typename Widget>
Widget *named_child(const QObject *root, const char *name)
{
    Widget *child = root->findChild<Widget *>(QString::fromLatin1(name));
    if (!child)
        throw std::runtime_error(std::string("no ") + Widget::staticMetaObject.className() + " named " + name);
    return child;
}
