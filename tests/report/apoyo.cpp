/*
 * Gives the report tests a GUI application, files from the source tree and an outside check of
 * printed PDF files. The PDF readers run poppler's command line tools through one process helper
 * and pick values out of the output with regular expressions; the bar code reader renders a page
 * to PNG and hands it to zbarimg. A tool that does not start is recorded as a non-fatal test
 * failure and the caller goes on with empty output, while a source file that cannot be opened
 * throws.
 */
#include "apoyo.h"

#include "fb/scriptrunner.h"
#include "fb/transaction.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace apoyo {

void aplicacion() {
    // Lets every fixture call this again: Qt allows one application object per process.
    if (QCoreApplication::instance()) return;
    // Static because QGuiApplication keeps references to argc and argv for its whole life, past
    // the end of this function.
    static int argc = 1;
    static char nombre[] = "test_report";
    static char* argv[] = {nombre, nullptr};
    // never destroyed: at exit Qt's own globals may already be gone
    new QGuiApplication(argc, argv);
}

QByteArray plantilla(const QString& relativa) {
    QFile f(QStringLiteral(KVO_SOURCE_DIR "/erp/reportes/") + relativa);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing template file: " + relativa.toStdString());
    return f.readAll();
}

void esquemaPropio(fb::Database& db) {
    QFile f(QStringLiteral(KVO_SOURCE_DIR "/AppWindows/schema/tablas.sql"));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing AppWindows/schema/tablas.sql");
    fb::Transaction tr(db);
    fb::ScriptRunner r(tr);
    r.run(QString::fromUtf8(f.readAll()));
}

namespace {
QString ejecuta(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.start(programa, argumentos);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << programa.toStdString() << " is missing (Debian package poppler-utils)";
        return {};
    }
    p.waitForFinished(60000);
    // ADD_FAILURE does not return, so whatever the tool wrote before failing still reaches the
    // caller.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << programa.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

QString textoPdf(const QString& archivo, int pagina) {
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    // The same first and last page limits the output to that page; 0 leaves both options out.
    if (pagina > 0)
        args << QStringLiteral("-f") << QString::number(pagina) << QStringLiteral("-l")
             << QString::number(pagina);
    // The dash as output name sends the text to standard output, where ejecuta collects it.
    args << archivo << QStringLiteral("-");
    return ejecuta(QStringLiteral("pdftotext"), args);
}

InfoPdf infoPdf(const QString& archivo) {
    const QString t = ejecuta(QStringLiteral("pdfinfo"), {archivo});
    InfoPdf i;
    const auto paginas =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(t);
    // A line that is not found leaves its field at the default, so output without a page count
    // gives 0 pages.
    if (paginas.hasMatch()) i.paginas = paginas.captured(1).toInt();
    const auto tam = QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                        QRegularExpression::MultilineOption)
                         .match(t);
    if (tam.hasMatch()) i.puntos = QSizeF(tam.captured(1).toDouble(), tam.captured(2).toDouble());
    const auto titulo =
        QRegularExpression(QStringLiteral("^Title:\\s+(.*)$"), QRegularExpression::MultilineOption).match(t);
    if (titulo.hasMatch()) i.titulo = titulo.captured(1).trimmed();
    return i;
}

// Runs pdfinfo twice: infoPdf supplies the page count, and the explicit range then makes it print
// a size line per page. The lower bound of 1 keeps the range valid when no count was read.
QList<QSizeF> tamanosPdf(const QString& archivo) {
    const QString t = ejecuta(QStringLiteral("pdfinfo"),
                              {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                               QString::number(std::max(1, infoPdf(archivo).paginas)), archivo});
    QList<QSizeF> r;
    // With a range the lines read like "Page    1 size: 612 x 792 pts", which the pattern in
    // infoPdf would not match.
    static const QRegularExpression linea(QStringLiteral("^Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                          QRegularExpression::MultilineOption);
    for (auto it = linea.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        r << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return r;
}

QStringList codigosPdf(const QString& archivo, int pagina, int ppp) {
    // For page 2 of a.pdf the picture is a.pdf-p2.png, beside the PDF; -singlefile keeps pdftoppm
    // from adding a page number of its own.
    const QString base = archivo + QStringLiteral("-p%1").arg(pagina);
    ejecuta(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(ppp), QStringLiteral("-f"),
                                         QString::number(pagina), QStringLiteral("-l"), QString::number(pagina),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), archivo, base});
    // Started here and not through ejecuta, which would turn zbarimg's exit code 4 into a test
    // failure.
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), base + QStringLiteral(".png")});
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "zbarimg is missing (Debian package zbar-tools)";
        return {};
    }
    p.waitForFinished(60000);
    // zbarimg ends with 4 when it finds no symbol
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString simplifica(const QString& texto) {
    QString r = texto;
    // Line breaks are not in the set, so rows stay apart.
    r.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    return r;
}

} // namespace apoyo
