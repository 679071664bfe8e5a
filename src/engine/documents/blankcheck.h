#pragma once
// Why an object's picture comes out blank, where the drawing says so before anything is rendered:
// an opacity of 0 on the object or an element around it, or a switch that shows another of its
// children. (Hidden objects and empty groups are the selection's to tell.)

#include "engine/selection/stylerules.h"

#include <libxml/tree.h>

#include <QHash>
#include <QString>
#include <QStringList>

class BlankCheck
{
public:
    BlankCheck() = default;
    // sheets: the content of each of the drawing's <style> elements, in document order.
    explicit BlankCheck(const QStringList &sheets);

    // Why object shows nothing, or an empty string when the drawing does not tell.
    QString reason(const xmlNode *object);

private:
    bool transparent(const xmlNode *element);

    StyleRules opacity;
    QHash<const xmlNode *, bool> known;
};
