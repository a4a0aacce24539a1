// Every #include of the program's folders against its layers: a folder includes only folders
// above it (base, comun, articles, inventory, purchasing, remote, shell, then main.cpp), a
// window-free library never includes a window, and a file includes only headers of its own
// library or of the libraries it links. The libraries, their files and what each links are read
// from the manifest the build writes.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A folder's layer is its index here, from base at 0 to the root folder "." at 7, so a greater
// index means a lower layer. The text must equal the folder column of the manifest exactly;
// inserting a name shifts the layer of the ones after it.
const QStringList Orden = {QStringLiteral("base"),       QStringLiteral("comun"),
                           QStringLiteral("articles"),   QStringLiteral("inventory"),
                           QStringLiteral("purchasing"), QStringLiteral("remote"),
                           QStringLiteral("shell"),      QStringLiteral(".")};
// Folders of lib/, reached by their own include roots.
const QStringList Plataforma = {QStringLiteral("fb"), QStringLiteral("memtable"), QStringLiteral("report"),
                                QStringLiteral("sheet"), QStringLiteral("labels")};

// One line of the manifest. The tipo "servicios" marks a window-free library and every other value
// counts as one with windows; usos holds only the direct links, and may name something that is not
// in the manifest.
struct Biblioteca {
    // The order of the members matters: leeManifiesto fills the struct by position from the first
    // four columns.
    QString nombre, tipo, carpeta;
    QStringList usos;
};

// Two views of the same manifest: by library name, and from each file to the library that owns it.
// The values of archivo are names already inserted in libs, so a library found through a file can
// be looked up without a check.
struct Manifiesto {
    QHash<QString, Biblioteca> libs;
    QHash<QString, QString> archivo; // path under AppWindows -> library
};

// Each line is one library in five tab-separated columns: name, type, folder, links and files, the
// last two being lists split by commas. A library or a file that appears twice keeps the entry
// read last.
Manifiesto leeManifiesto(const QString& texto) {
    Manifiesto m;
    for (const QString& linea : texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Empty parts are kept here, unlike in the comma lists: a library that links nothing has
        // an empty fourth column and must still count five.
        const QStringList c = linea.split(QLatin1Char('\t'));
        // A line of another shape is passed over in silence; if it named files that exist,
        // revisaCapas then reports them as belonging to no library.
        if (c.size() != 5) continue;
        Biblioteca b{c[0], c[1], c[2], c[3].split(QLatin1Char(','), Qt::SkipEmptyParts)};
        m.libs.insert(b.nombre, b);
        // Paths are cleaned so that they take the same form as the relative paths revisaCapas
        // looks up.
        for (const QString& f : c[4].split(QLatin1Char(','), Qt::SkipEmptyParts))
            m.archivo.insert(QDir::cleanPath(f), b.nombre);
    }
    return m;
}

// An unknown folder gets 1000, greater than every index of Orden, so it ranks below all layers.
// revisaCapas compares against this same number to name a folder without a layer, so both places
// must change together.
int orden(const QString& carpeta) {
    const qsizetype i = Orden.indexOf(carpeta);
    return i < 0 ? 1000 : int(i);
}

// What a library reaches: itself and, transitively, what it links.
QSet<QString> alcance(const Manifiesto& m, const QString& lib) {
    // The library is in its own reach from the start, which also keeps a link cycle from queueing
    // it again.
    QSet<QString> r{lib};
    QStringList pendientes{lib};
    while (!pendientes.isEmpty()) {
        // Taken from the end, as a stack; the order does not matter, since the result is a set.
        const QString l = pendientes.takeLast();
        // A link to a name that is not in the manifest yields an empty Biblioteca, so the walk
        // simply ends there; revisaCapas reports that name on its own.
        for (const QString& u : m.libs.value(l).usos)
            if (!r.contains(u)) {
                // Marked when queued, not when visited, so each name enters the queue once and
                // circular links come to an end.
                r.insert(u);
                pendientes << u;
            }
    }
    return r;
}

// Each #include of a file: its line number, whether it is quoted and what it names; false when the
// file cannot be read.
bool cadaInclusion(const QString& ruta, const std::function<void(int, bool, const QString&)>& cada) {
    // Group 1 is the opening delimiter and group 2 the path. The match starts at the beginning of
    // the line, so an include after // is not seen, while spaces around the # are accepted. The
    // scan is of text only: an include under an #if counts whatever its condition.
    static const QRegularExpression inclusion(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^">]+)[">])"));
    QFile f(ruta);
    // Fails before cada is called at all, so the caller can tell a file it could not open from one
    // without includes.
    if (!f.open(QIODevice::ReadOnly)) return false;
    QTextStream in(&f);
    int n = 0;
    while (!in.atEnd()) {
        const QString linea = in.readLine();
        // Counted before the match, so the first line is 1, as editors and compilers number them.
        ++n;
        const auto x = inclusion.match(linea);
        if (x.hasMatch()) cada(n, x.captured(1) == QLatin1String("\""), x.captured(2));
    }
    return true;
}

// The faults of the tree under `raiz` against the manifest; empty when every layer holds.
QStringList revisaCapas(const QString& raiz, const Manifiesto& m) {
    // Faults are gathered instead of stopping at the first, so one run shows them all. Those of
    // the libraries come in no fixed order, because libs is a hash; tests should look for a fault,
    // not for its position.
    QStringList faltas;
    // the libraries themselves
    for (const Biblioteca& b : m.libs) {
        if (orden(b.carpeta) == 1000)
            faltas << QStringLiteral("%1: folder %2 has no layer").arg(b.nombre, b.carpeta);
        for (const QString& u : b.usos) {
            // Without an entry there is neither folder nor type to compare, so the remaining
            // checks are skipped for this link.
            if (!m.libs.contains(u)) {
                faltas
                    << QStringLiteral("%1 links %2, which is not a library of the program").arg(b.nombre, u);
                continue;
            }
            const Biblioteca& ub = m.libs[u];
            // Strictly greater, so libraries of the same folder may link each other: kvo_articles
            // links kvo_articles_servicios, both in articles. This check and the next are
            // independent, and one link can give two faults.
            if (orden(ub.carpeta) > orden(b.carpeta))
                faltas << QStringLiteral("%1 links %2, a layer below it").arg(b.nombre, u);
            // Only direct links are looked at, and that is enough: each window-free library it
            // links goes through the same check, so no window can come in through a chain of them.
            if (b.tipo == QLatin1String("servicios") && ub.tipo != QLatin1String("servicios"))
                faltas << QStringLiteral("%1 is window-free and links the windows of %2").arg(b.nombre, u);
        }
    }

    const QDir base(raiz);
    QDirIterator it(raiz, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString ruta = it.next();
        // Relative to the root, the form of the keys of archivo and also the one shown in the
        // faults.
        const QString rel = base.relativeFilePath(ruta);
        const QString lib = m.archivo.value(rel);
        // With no library there is no layer, type or reach to judge by, so the includes of such a
        // file are not examined.
        if (lib.isEmpty()) {
            faltas << QStringLiteral("%1 belongs to no library").arg(rel);
            continue;
        }
        // Worked out once per file, outside the callback, and used for each of its includes.
        const QSet<QString> alcanza = alcance(m, lib);
        const Biblioteca& propia = m.libs[lib];
        // The callback runs inside this call and is not kept, so it may capture the locals of the
        // loop by reference. A return in it ends the check of one include only.
        const bool leido = cadaInclusion(ruta, [&](int n, bool comillas, const QString& inc) {
            // A .moc file is written by Qt's moc during the build and has no place in the source
            // tree.
            if (inc.endsWith(QLatin1String(".moc"))) return;
            const QString donde = QStringLiteral("%1:%2 includes \"%3\"").arg(rel).arg(n).arg(inc);
            // as the compiler looks: beside the includer first, then the include roots
            QString destino;
            // Cleaning folds the "..": from base/a.cpp, "../shell/s.cpp" becomes shell/s.cpp under
            // the root, which archivo can then find.
            const QString junto = QDir::cleanPath(QFileInfo(ruta).absolutePath() + QLatin1Char('/') + inc);
            const QString enRaiz = QDir::cleanPath(raiz + QLatin1Char('/') + inc);
            // Only a quoted include looks beside its file first; one in angle brackets goes
            // straight to the root, and is still judged if it is found there.
            if (comillas && QFileInfo::exists(junto))
                destino = junto;
            else if (QFileInfo::exists(enRaiz))
                destino = enRaiz;
            if (destino.isEmpty()) {
                // Nothing in the tree has that name. In angle brackets it is taken for a system or
                // library header; in quotes it is accepted only when its first folder is one of
                // Plataforma, as "memtable" in memtable/table.h.
                if (!comillas || Plataforma.contains(inc.section(QLatin1Char('/'), 0, 0))) return;
                faltas << donde + QStringLiteral(", which is no file of the program");
                return;
            }
            const QString relDestino = base.relativeFilePath(destino);
            // The file exists, but the path climbs out of the root, where the manifest has no say.
            if (relDestino.startsWith(QLatin1String("../"))) {
                faltas << donde + QStringLiteral(", outside the program's folders");
                return;
            }
            const QString libDestino = m.archivo.value(relDestino);
            if (libDestino.isEmpty()) {
                faltas << donde + QStringLiteral(", a file of no library");
                return;
            }
            // Within one library every include is allowed, so the rules below compare two
            // different libraries.
            if (libDestino == lib) return;
            const Biblioteca& otra = m.libs[libDestino];
            // One fault at most per include, the layer first, then windows, then links. A base
            // file that includes comun/v.h breaks all three rules and is named only for the layer;
            // AWrongIncludeIsNamed counts on getting exactly one.
            if (orden(otra.carpeta) > orden(propia.carpeta))
                faltas << donde + QStringLiteral(", a folder below its layer (%1)").arg(otra.carpeta);
            else if (propia.tipo == QLatin1String("servicios") && otra.tipo != QLatin1String("servicios"))
                faltas << donde + QStringLiteral(", a window of %1 from window-free %2").arg(libDestino, lib);
            else if (!alcanza.contains(libDestino))
                faltas << donde + QStringLiteral(", of %1, which %2 does not link").arg(libDestino, lib);
        });
        // An unreadable file is a fault of its own, or its includes would pass unchecked.
        if (!leido) faltas << QStringLiteral("%1 cannot be read").arg(rel);
    }
    return faltas;
}

// A document list opens its editor; the editor reaches its list only through the interface of
// comun/lista_documentos.h. The faults: an editor's file that includes a list's file.
const QStringList ArchivosLista = {QStringLiteral("cmp_maestro*"), QStringLiteral("tflistainventarios*"),
                                   QStringLiteral("tflistamovimientos*")};
// Matched against the bare file name, without folder: cmp_detalle_cfd.cpp counts as an editor
// through cmp_detalle*.
const QStringList ArchivosEditor = {QStringLiteral("cmp_detalle*"), QStringLiteral("tfinv_mov*"),
                                    QStringLiteral("tfinv_movimientos*")};

// True when one pattern is enough. A pattern must cover the whole name, letter case aside, and its
// * does not cross a "/", so callers pass the name without its folders.
bool esDe(const QStringList& patrones, const QString& archivo) {
    for (const QString& p : patrones)
        if (QRegularExpression::fromWildcard(p, Qt::CaseInsensitive).match(archivo).hasMatch()) return true;
    return false;
}

// Goes by file names alone, without the manifest and without asking whether the included file
// exists. Only editor files are opened, so a list that includes its editor gives no fault.
QStringList revisaListasYEditores(const QString& raiz) {
    QStringList faltas;
    const QDir base(raiz);
    QDirIterator it(raiz, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString ruta = it.next();
        if (!esDe(ArchivosEditor, QFileInfo(ruta).fileName())) continue;
        const bool leido = cadaInclusion(ruta, [&](int n, bool, const QString& inc) {
            // The last part of the path decides, so "inventory/tflistainventarios.h" and a plain
            // "tflistainventarios.h" are judged alike, quoted or in angle brackets.
            if (esDe(ArchivosLista, inc.section(QLatin1Char('/'), -1)))
                faltas << QStringLiteral("%1:%2 includes \"%3\", a document list from its editor")
                              .arg(base.relativeFilePath(ruta))
                              .arg(n)
                              .arg(inc);
        });
        if (!leido) faltas << QStringLiteral("%1 cannot be read").arg(base.relativeFilePath(ruta));
    }
    return faltas;
}

TEST(Capas, NoDocumentEditorIncludesItsList) {
    // KVO_APPWINDOWS must be a string literal given at build time, since QStringLiteral takes
    // nothing else.
    const QStringList faltas = revisaListasYEditores(QStringLiteral(KVO_APPWINDOWS));
    EXPECT_TRUE(faltas.isEmpty()) << faltas.join(QLatin1Char('\n')).toStdString();
}

TEST(Capas, EveryIncludeOfTheProgramStaysWithinItsLayer) {
    QFile f(QStringLiteral(KVO_MANIFIESTO));
    // Stops here without the manifest: with an empty one, each source file would be reported as
    // belonging to no library and hide the real cause.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << KVO_MANIFIESTO;
    const Manifiesto m = leeManifiesto(QString::fromUtf8(f.readAll()));
    // the manifest is the build's: the program's libraries are all there
    for (const char* lib : {"kvo_base", "kvo_comun", "kvo_articles_servicios", "kvo_articles",
                            "kvo_inventory_servicios", "kvo_inventory", "kvo_remote", "kvo_shell", "almacen"})
        EXPECT_TRUE(m.libs.contains(QString::fromLatin1(lib))) << lib;
    const QStringList faltas = revisaCapas(QStringLiteral(KVO_APPWINDOWS), m);
    EXPECT_TRUE(faltas.isEmpty()) << faltas.join(QLatin1Char('\n')).toStdString();
}

// A small tree of its own shows that each kind of wrong include is caught.
class CapasPrueba : public ::testing::Test {
protected:
    // Replaces the whole content and creates the folders on the way. The file is closed when the
    // function returns, so a check that follows reads the new text. A failed ASSERT leaves only
    // this function, not the test that called it.
    void escribe(const QString& rel, const QString& texto) {
        const QString ruta = dir.filePath(rel);
        QDir().mkpath(QFileInfo(ruta).absolutePath());
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto.toUtf8());
    }
    QStringList revisa(const QString& archivo, const QString& inclusion) {
        escribe(archivo, inclusion + QLatin1Char('\n'));
        return revisaCapas(dir.path(), leeManifiesto(manifiesto));
    }
    // Creates exactly the files the manifest below lists; one more on disk would be reported as
    // belonging to no library.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* f :
             {"base/a.h", "base/a.cpp", "comun/v.h", "inventory/serv.h", "inventory/serv.cpp",
              "inventory/vent.h", "articles/art.h", "articles/artv.h", "remote/r.cpp", "shell/s.cpp"})
            escribe(QString::fromLatin1(f), QStringLiteral("#pragma once\n"));
    }
    QTemporaryDir dir;
    // The same five columns the build writes; kvo_base links nothing, hence its two tabs in a row.
    // It is a member and not a constant so that a test can alter its links before reading it.
    QString manifiesto = QStringLiteral(
        "kvo_base\tservicios\tbase\t\tbase/a.h,base/a.cpp\n"
        "kvo_comun\tventanas\tcomun\tkvo_base\tcomun/v.h\n"
        "kvo_articles_servicios\tservicios\tarticles\tkvo_base\tarticles/art.h\n"
        "kvo_articles\tventanas\tarticles\tkvo_articles_servicios,kvo_comun\tarticles/artv.h\n"
        "kvo_inventory_servicios\tservicios\tinventory\tkvo_base\tinventory/serv.h,inventory/serv.cpp\n"
        "kvo_inventory\tventanas\tinventory\tkvo_inventory_servicios,kvo_comun\tinventory/vent.h\n"
        "kvo_remote\tservicios\tremote\tkvo_base,kvo_inventory_servicios\tremote/r.cpp\n"
        "kvo_shell\tventanas\tshell\tkvo_comun,kvo_inventory,kvo_remote\tshell/s.cpp\n");
};

TEST_F(CapasPrueba, AWrongIncludeIsNamed) {
    // The untouched tree must give no fault, so that whatever appears later comes from the include
    // under test.
    ASSERT_TRUE(revisaCapas(dir.path(), leeManifiesto(manifiesto)).isEmpty());
    struct Caso {
        const char* archivo;
        const char* inclusion;
        const char* falta;
    };
    // Each case reaches a different branch. For artv.h, articles lies above inventory and both
    // libraries have windows, but kvo_inventory reaches only its services, kvo_comun and kvo_base,
    // so only the missing link remains to be named.
    const Caso casos[] = {
        {"base/a.cpp", "#include \"comun/v.h\"", "a folder below its layer (comun)"},
        {"base/a.cpp", "#include \"../shell/s.cpp\"", "a folder below its layer (shell)"},
        {"base/a.cpp", "#  include <inventory/serv.h>", "a folder below its layer (inventory)"},
        {"inventory/serv.cpp", "#include \"comun/v.h\"", "a window of kvo_comun from window-free"},
        {"inventory/serv.cpp", "#include \"vent.h\"", "a window of kvo_inventory from window-free"},
        {"remote/r.cpp", "#include \"inventory/vent.h\"", "a window of kvo_inventory from window-free"},
        {"inventory/vent.h", "#include \"articles/artv.h\"", "which kvo_inventory does not link"},
        {"remote/r.cpp", "#include \"../../fuera.h\"", "which is no file of the program"},
        {"base/a.cpp", "#include \"base/nuevo.h\"", "which is no file of the program"},
    };
    for (const Caso& c : casos) {
        const QStringList faltas = revisa(QString::fromLatin1(c.archivo), QString::fromLatin1(c.inclusion));
        // Exactly one: a second fault would mean that the rules overlap or that an earlier case
        // left its include behind.
        ASSERT_EQ(faltas.size(), 1) << c.inclusion << ": " << faltas.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(faltas[0].contains(QString::fromLatin1(c.falta))) << faltas[0].toStdString();
        // Back to a file without includes, so the next case starts from a tree without faults.
        escribe(QString::fromLatin1(c.archivo), QStringLiteral("#pragma once\n"));
    }
}

TEST_F(CapasPrueba, AFileOutsideEveryLibraryAndAWrongLinkAreNamed) {
    escribe(QStringLiteral("inventory/suelto.cpp"), QString());
    QStringList faltas = revisaCapas(dir.path(), leeManifiesto(manifiesto));
    ASSERT_EQ(faltas.size(), 1);
    EXPECT_TRUE(faltas[0].contains(QLatin1String("inventory/suelto.cpp belongs to no library")));
    // Removed so that the faults that follow come from the links alone.
    QFile::remove(dir.filePath(QStringLiteral("inventory/suelto.cpp")));

    // Adds two links to kvo_remote. As kvo_shell already links kvo_remote, this also makes a
    // cycle, which alcance must get through when it checks remote/r.cpp.
    manifiesto.replace(QStringLiteral("kvo_remote\tservicios\tremote\tkvo_base,"),
                       QStringLiteral("kvo_remote\tservicios\tremote\tkvo_base,kvo_shell,kvo_comun,"));
    faltas = revisaCapas(dir.path(), leeManifiesto(manifiesto));
    // Looked up by text and not counted: kvo_shell breaks both the layer and the window rule, so
    // three faults come from two links.
    EXPECT_TRUE(faltas.contains(QStringLiteral("kvo_remote links kvo_shell, a layer below it")))
        << faltas.join('\n').toStdString();
    EXPECT_TRUE(
        faltas.contains(QStringLiteral("kvo_remote is window-free and links the windows of kvo_comun")))
        << faltas.join('\n').toStdString();
}

TEST_F(CapasPrueba, AnEditorIncludingItsListIsNamed) {
    escribe(QStringLiteral("purchasing/cmp_maestro.cpp"),
            QStringLiteral("#include \"purchasing/cmp_detalle.h\"\n"));
    escribe(QStringLiteral("inventory/tflistamovimientos.h"),
            QStringLiteral("#include \"tfinv_movimientos.h\"\n"));
    // The allowed direction: both lists include their editors and nothing is reported.
    ASSERT_TRUE(revisaListasYEditores(dir.path()).isEmpty());
    struct Caso {
        const char* archivo;
        const char* inclusion;
    };
    // One case per form: a path from the root, angle brackets with spaces after the #, and a bare
    // name beside the file. None of the included headers is written to disk, as only the names
    // count.
    const Caso casos[] = {
        {"purchasing/cmp_detalle_cfd.cpp", "#include \"purchasing/cmp_maestro.h\""},
        {"inventory/tfinv_mov.cpp", "#  include <inventory/tflistainventarios.h>"},
        {"inventory/tfinv_movimientos.h", "#include \"tflistamovimientos.h\""},
    };
    for (const Caso& c : casos) {
        escribe(QString::fromLatin1(c.archivo), QString::fromLatin1(c.inclusion) + QLatin1Char('\n'));
        const QStringList faltas = revisaListasYEditores(dir.path());
        ASSERT_EQ(faltas.size(), 1) << c.inclusion << ": " << faltas.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(faltas[0].startsWith(QString::fromLatin1(c.archivo) + QLatin1String(":1 includes")))
            << faltas[0].toStdString();
        EXPECT_TRUE(faltas[0].endsWith(QLatin1String("a document list from its editor")))
            << faltas[0].toStdString();
        // Deleted, or the next case would find two faults instead of one.
        QFile::remove(dir.filePath(QString::fromLatin1(c.archivo)));
    }
}

} // namespace
