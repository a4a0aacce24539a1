// Reading every cell of a 100,000-row, 4-column .xlsx through lib/sheet, against the bare work:
// the same parts inflated with libzip, scanned with QXmlStreamReader, and each cell's value read
// in a plain loop (shared strings resolved, numbers converted).
// Prints "BENCH sheet_read ratio=<x>".

#include "bench_comun.h"

#include "sheet/lector.h"
#include "sheet/libro.h"

#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <zip.h>

namespace {

constexpr int Filas = 100000;

// The buffer takes the entry's uncompressed size from zip_stat, so one zip_fread call asks for the
// whole part. A name the archive lacks throws with that name as the message.
QByteArray parte(zip_t* z, const char* nombre) {
    zip_stat_t st;
    if (zip_stat(z, nombre, 0, &st) != 0) throw std::runtime_error(nombre);
    zip_file_t* f = zip_fopen(z, nombre, 0);
    QByteArray b(qsizetype(st.size), 0);
    zip_fread(f, b.data(), st.size);
    zip_fclose(f);
    return b;
}

// The bare read: a checksum of every value so that nothing is optimised away.
double aMano(const QString& archivo) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archivo).constData(), ZIP_RDONLY, &err);
    QStringList compartidas;
    {
        // Entries are appended in document order, so a position in the list is the index that
        // cells use. This holds while each shared string has a single t element, as a second one
        // would shift the later indexes.
        QXmlStreamReader x(parte(z, "xl/sharedStrings.xml"));
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"t")
                compartidas.append(x.readElementText());
    }
    double suma = 0;
    QXmlStreamReader x(parte(z, "xl/worksheets/sheet1.xml"));
    bool texto = false;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement) continue;
        if (x.name() == u"c") {
            // The type sits on the c element but the value in its v child, so the flag is carried
            // from one to the other. With t="s" the v text is an index into the shared strings.
            texto = x.attributes().value(QLatin1String("t")) == u"s";
        } else if (x.name() == u"v") {
            const QString v = x.readElementText();
            // A text adds its length and a number its value, the same rule as in conLector, which
            // is what makes the two sums comparable.
            if (texto) suma += double(compartidas[v.toInt()].size());
            else suma += v.toDouble();
        }
    }
    zip_discard(z);
    return suma;
}

double conLector(const QString& archivo) {
    const sheet::Hoja h = sheet::LeeHoja(archivo);
    double suma = 0;
    // Both bounds are inclusive.
    for (int f = h.primeraFila; f <= h.ultimaFila; ++f)
        for (int c = h.primeraColumna; c <= h.ultimaColumna; ++c) {
            const sheet::Celda celda = h.celda(f, c);
            suma += celda.esNumero() ? celda.numero : double(celda.texto.size());
        }
    return suma;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString archivo = QDir(dir.path()).filePath(QStringLiteral("cien-mil.xlsx"));
    {
        sheet::Libro l(archivo);
        for (int f = 1; f <= Filas; ++f) {
            l.Valor(f, 1, QStringLiteral("CLAVE%1").arg(f));
            // Names repeat every 5,000 rows, while the keys in column 1 are all different.
            l.Valor(f, 2, QStringLiteral("Artículo número %1").arg(f % 5000));
            // Row 98 gives 98 % 97 + 0.5 = 1.5 here and 122.5 in column 4. All figures are
            // multiples of 0.25, which doubles add exactly at this size, so the sums can be
            // compared with != below.
            l.Valor(f, 3, double(f % 97) + 0.5);
            l.Valor(f, 4, double(f) * 1.25);
        }
        l.Guarda();
    }
    if (conLector(archivo) != aMano(archivo)) {
        std::fprintf(stderr, "the two reads differ\n");
        return 1;
    }
    std::vector<double> lector, mano;
    // The two reads alternate, so a slow spell of the machine tends to touch both series.
    for (int i = 0; i < 5; ++i) {
        mano.push_back(bench::ms([&] { aMano(archivo); }));
        lector.push_back(bench::ms([&] { conLector(archivo); }));
    }
    std::printf("sheet_read: lib/sheet %.1f ms, bare %.1f ms\n", bench::mediana(lector), bench::mediana(mano));
    std::printf("BENCH sheet_read ratio=%.3f\n", bench::mediana(lector) / bench::mediana(mano));
    return 0;
}
