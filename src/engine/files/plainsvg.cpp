/*
 * Takes out of an SVG what its editor keeps there for itself and makes links to local files
 * relative, working on a libxml2 tree. clean() walks the elements, removes the editor's and the
 * metadata, rewrites href values and notes in used the namespaces still referred to.
 * drop_unused_declarations() must run after that walk: it frees declarations missing from the set,
 * and a node still pointing at one would be left with a dangling pointer. clean_file() does the
 * same from file to file.
 */
#include "engine/files/plainsvg.h"

#include "engine/error.h"
#include "engine/files/stagedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <set>

namespace {

const char *const editor_namespaces[] = {
    "http://www.inkscape.org/namespaces/inkscape",
    "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd",
};

// Compares the namespace's URI, not its prefix, which a document may choose freely. An attribute
// without a prefix has no namespace and so is not the editor's.
bool of_editor(const xmlNs *ns)
{
    if (!ns)
        return false;
    for (const char *uri : editor_namespaces)
        if (xmlStrEqual(ns->href, BAD_CAST uri))
            return true;
    return false;
}

bool is_metadata(const xmlNode *node)
{
    return xmlStrEqual(node->name, BAD_CAST "metadata") && node->ns
           && xmlStrEqual(node->ns->href, BAD_CAST "http://www.w3.org/2000/svg");
}

// Empty means the link stays as it is: a fragment such as "#a", a web address, embedded data or a
// path already relative. With folder /work/out, /work/img/a.png becomes ../img/a.png.
QString relative_link(const QString &link, const QString &folder)
{
    QString path;
    if (link.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl(link).toLocalFile();
    else if (QDir::isAbsolutePath(link) && !link.startsWith(QLatin1String("//")))
        path = link;
    if (path.isEmpty())
        return QString();
    return QDir(folder).relativeFilePath(path);
}

void clean(xmlNode *node, const QString &folder, std::set<const xmlNs *> &used)
{
    for (xmlNode *child = node->children; child;) {
        // Taken first, because child may be freed below.
        xmlNode *next = child->next;
        if (child->type == XML_ELEMENT_NODE && (of_editor(child->ns) || is_metadata(child))) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            clean(child, folder, used);
        }
        child = next;
    }
    if (node->type != XML_ELEMENT_NODE)
        return;
    used.insert(node->ns);
    for (xmlAttr *attribute = node->properties; attribute;) {
        xmlAttr *next = attribute->next;
        if (of_editor(attribute->ns)) {
            xmlRemoveProp(attribute);
        } else {
            used.insert(attribute->ns);
            if (xmlStrEqual(attribute->name, BAD_CAST "href")) {
                // libxml2 allocates this string, so it is released with xmlFree() once QString has
                // its copy.
                xmlChar *value = xmlNodeListGetString(node->doc, attribute->children, 1);
                const QString relative = relative_link(QString::fromUtf8(reinterpret_cast<const char *>(value)),
                                                       folder);
                xmlFree(value);
                // Changes the value of the attribute already there, as name and namespace match,
                // so next stays valid.
                if (!relative.isEmpty())
                    xmlSetNsProp(node, attribute->ns, BAD_CAST "href", BAD_CAST relative.toUtf8().constData());
            }
        }
        attribute = next;
    }
}

// Declarations nothing refers to any more: those of the editor and of the metadata's vocabularies.
void drop_unused_declarations(xmlNode *node, const std::set<const xmlNs *> &used)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        xmlNs **link = &node->nsDef;
        while (*link) {
            xmlNs *ns = *link;
            // A default declaration, without a prefix, stays even when unused. link points at the
            // pointer that leads to ns, so the first entry is taken out like a later one.
            if (used.count(ns) == 0 && ns->prefix) {
                *link = ns->next;
                ns->next = nullptr;
                xmlFreeNs(ns);
            } else {
                link = &ns->next;
            }
        }
        drop_unused_declarations(node->children, used);
    }
}

}  // namespace

namespace plainsvg {

QByteArray cleaned(const QByteArray &svg, const QString &folder)
{
    // NONET keeps the parser off the network, and the deleter frees the tree on the throw below
    // too.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(xmlReadMemory(svg.constData(), svg.size(), nullptr, nullptr,
                                                                        XML_PARSE_NONET | XML_PARSE_NOERROR
                                                                            | XML_PARSE_NOWARNING),
                                                          xmlFreeDoc);
    xmlNode *root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root)
        throw TesviraFileError(QStringLiteral("Cannot read the plain SVG to optimise it"));
    std::set<const xmlNs *> used;
    clean(root, folder, used);
    drop_unused_declarations(root, used);
    // Comments and the editor's processing instructions outside the root say nothing a reader needs.
    for (xmlNode *node = document->children; node;) {
        xmlNode *next = node->next;
        // Comments inside the root stay, as clean() takes out elements and attributes only.
        if (node->type == XML_COMMENT_NODE) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }
        node = next;
    }
    xmlChar *bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(document.get(), &bytes, &size, "UTF-8");
    const QByteArray made(reinterpret_cast<const char *>(bytes), size);
    xmlFree(bytes);
    return made;
}

void clean_file(const QString &source, const QString &target)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(source, file.errorString()));
    // Links are made relative to target's folder, not source's. A source that does not parse
    // throws here, before the staged file is created.
    const QByteArray made = cleaned(file.readAll(), QFileInfo(target).absolutePath());
    StagedFile staged(target);
    staged.write(made);
    staged.commit();
}

}  // namespace plainsvg
