// The supplier's CFDI: what is read from a voucher, the checks before it is attached, hostile
// files refused before anything of them is used, and the bytes stored and read back unchanged.

#include "purchasing/sesion_compras.h"
#include "support/sql_prueba.h"

#include "base/avisos.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "purchasing/cmp_cfd.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace testenv;

namespace {

// Follows a supplier's voucher from its bytes to the database and back. LeerXML and LeerArchivoXML
// turn bytes into a parsed Cfd plus the untouched original, ValidaXML compares the Cfd with the
// purchase document and may ask the user, and AplicaCfd or GuardaCfdAhora hands the bytes on. The
// first tests need no database and work on variations of one sample voucher. Those on CfdTest run
// against a fresh ERP copy with the schema updated, one purchase inserted and a user's session
// open, in that order.
const QString Rfc = QStringLiteral("PRV980101AB1"), RfcEmpresa = QStringLiteral("FAL9803152K1");
const QString NoImportado = QStringLiteral("No fue posible importar el comprobante fiscal digital.\r");

// A voucher of the supplier to the company; `extra` goes inside the root's start tag.
QByteArray voucher(const QString& rfcEmisor = Rfc, const QString& fecha = QStringLiteral("2026-03-15T10:20:30"),
                   const QString& extra = QString()) {
    // The literals here are what the tests below expect, so a change to a date, total or folio
    // must be carried there too. The accented name checks the UTF-8 decoding, and the 999 inside
    // the first concept is there to be ignored in the voucher's own taxes.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
               "Serie=\"ABC\" Folio=\"123456\" Fecha=\"%2\" NoCertificado=\"0001\" SubTotal=\"1234567.891\" "
               "Descuento=\"0.00\" Total=\"1432098.75\"%3>\n"
               "  <cfdi:Emisor Rfc=\"%1\" Nombre=\"Ferretería Ñandú\"/>\n"
               "  <cfdi:Receptor Rfc=\"FAL9803152K1\" Nombre=\"Empresa\"/>\n"
               "  <cfdi:Conceptos>\n"
               "    <cfdi:Concepto NoIdentificacion=\"TOR-1\" Descripcion=\"Tornillo\" Unidad=\"Pieza\" Cantidad=\"10\" ValorUnitario=\"1.5\" Importe=\"15\">\n"
               "      <cfdi:Impuestos TotalImpuestosTrasladados=\"999\"/>\n"
               "    </cfdi:Concepto>\n"
               "    <cfdi:Concepto NoIdentificacion=\"TAQ-2\" Descripcion=\"Taquete\" Unidad=\"Caja\" Cantidad=\"2\" ValorUnitario=\"3\" Importe=\"6\"/>\n"
               "  </cfdi:Conceptos>\n"
               "  <cfdi:Impuestos TotalImpuestosRetenidos=\"0\" TotalImpuestosTrasladados=\"197530.86\"/>\n"
               "  <cfdi:Complemento><tfd:TimbreFiscalDigital UUID=\"AAAA-BBBB\" FechaTimbrado=\"2026-03-15T11:00:00\" NoCertificadoSAT=\"0002\"/></cfdi:Complemento>\n"
               "</cfdi:Comprobante>\n")
        .arg(rfcEmisor, fecha, extra)
        .toUtf8();
}

TEST(Cfd, LoQueSeLeeDelComprobante) {
    const cmp::LecturaCfd l = cmp::LeerXML(voucher());
    ASSERT_TRUE(l.ok) << l.texto.toStdString();
    const cmp::Cfd& c = l.cfd;
    EXPECT_TRUE(c.comprobante);
    EXPECT_EQ(c.serie, "ABC");
    EXPECT_EQ(c.folio, "123456");
    EXPECT_EQ(c.emisor, (QStringList{QStringLiteral("Ferretería Ñandú"), Rfc}));
    EXPECT_EQ(c.rfcReceptor, RfcEmpresa);
    // The total stays as the text of the attribute; only the display values below are rounded and
    // grouped.
    EXPECT_EQ(c.total, "1432098.75");
    ASSERT_EQ(c.conceptos.size(), 2);
    EXPECT_EQ(c.conceptos[1].clave, "TAQ-2");
    EXPECT_EQ(c.conceptos[1].importe, "6");
    EXPECT_EQ(c.textoConceptos(), "2 conceptos");
    // a concept's own taxes are not the voucher's; zero amounts are left out
    EXPECT_EQ(c.titulos, (QStringList{"SubTotal: ", "Impuestos trasladados: ", "Total: "}));
    // These expected figures agree with rounding to eight significant digits before two decimals
    // are shown: 1234567.891 becomes 1234567.9, and 1432098.75 becomes 1432098.8, while 197530.86
    // already fits.
    EXPECT_EQ(c.valores, (QStringList{"1,234,567.90", "197,530.86", "1,432,098.80"}));
    EXPECT_EQ(c.datos, (QStringList{"Folio del SAT: AAAA-BBBB", "Fecha de certificación: 2026-03-15T11:00:00",
                                    "Certificado del emisor: 0001", "Certificado del SAT: 0002"}));
    EXPECT_EQ(c.fechaComprobante(), QDate(2026, 3, 15));
    // The result carries the input bytes themselves and not a rewritten document, because they are
    // what gets stored.
    EXPECT_EQ(l.bytes, voucher());
    // the indented text is for display: it parses to the same voucher
    const QString t = cmp::TextoIndentado(voucher());
    EXPECT_TRUE(t.contains("\n  <cfdi:Emisor")) << t.toStdString();
    EXPECT_EQ(cmp::LeerXML(t.toUtf8()).cfd.valores, c.valores);

    // the supplier's folio: series and folio together while shorter than ten characters
    struct Caso {
        const char *serie, *folio, *esperado;
    } casos[] = {{"ABC", "123456", "ABC123456"}, {"ABC", "1234567", ""}, {"", "42", "42"}};
    // ABC123456 has nine characters and is taken. ABC1234567 has ten and gives an empty text, not
    // a shortened folio.
    for (const Caso& k : casos) {
        cmp::Cfd f;
        f.serie = QString::fromLatin1(k.serie);
        f.folio = QString::fromLatin1(k.folio);
        EXPECT_EQ(cmp::FolioProveedorCfd(f), QString::fromLatin1(k.esperado)) << k.folio;
    }
    // no voucher root: nothing shown
    const cmp::LecturaCfd otro = cmp::LeerXML("<factura Total=\"1\"/>");
    // Well-formed XML with another root is a successful read, so a caller must look at comprobante
    // as well as ok.
    EXPECT_TRUE(otro.ok);
    EXPECT_FALSE(otro.cfd.comprobante);
    EXPECT_TRUE(otro.cfd.titulos.isEmpty());
}

// The RFC comparison ignores surrounding blanks but not case. One cent of difference in the total
// raises a question, though only when the document has lines. A different date raises one only for
// a saved document, since a new one takes the voucher's date. An invalid date is refused outright,
// even for a new document and a user who would say yes.
TEST(Cfd, RevisionesEnSuOrden) {
    struct Caso {
        const char* nombre;
        QString rfcEmisor;
        QString fecha;
        bool tieneLineas;
        const char* total;
        bool nuevo;
        // What the simulated user answers to any question; in cases that expect no question it
        // must have no effect.
        bool respuesta;
        bool ok;
        // Stays empty when the user says no: the import stops with ok false, but there is no
        // message left to show.
        QString texto;     // the refusal shown
        int preguntas;     // questions asked
    } casos[] = {
        {"pasa", Rfc, "2026-03-15T10:20:30", true, "1432098.75", false, false, true, "", 0},
        {"rfc en otra caja", QStringLiteral("prv980101ab1"), "2026-03-15", true, "1432098.75", false, true, false,
         NoImportado + "El RFC del emisor del comprobante fiscal digital no corresponde al RFC del proveedor de este documento.", 0},
        {"rfc con blancos", QStringLiteral(" PRV980101AB1 "), "2026-03-15", false, "0", false, true, true, "", 0},
        {"total distinto, sí", Rfc, "2026-03-15", true, "1432098.74", false, true, true, "", 1},
        {"total distinto, no", Rfc, "2026-03-15", true, "1432098.74", false, false, false, "", 1},
        {"sin líneas cualquier total", Rfc, "2026-03-15", false, "5", false, false, true, "", 0},
        {"fecha distinta, nuevo", Rfc, "2026-03-16", false, "0", true, false, true, "", 0},
        {"fecha distinta, guardado, sí", Rfc, "2026-03-16", false, "0", false, true, true, "", 1},
        {"fecha distinta, guardado, no", Rfc, "2026-03-16", false, "0", false, false, false, "", 1},
        {"fecha no válida", Rfc, "2026-02-30T00:00:00", false, "0", true, true, false,
         NoImportado + "La fecha del comprobante fiscal digital no es válida.", 0},
        {"fecha corta", Rfc, "15/03/2026", false, "0", true, true, false,
         NoImportado + "La fecha del comprobante fiscal digital no es válida.", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const cmp::LecturaCfd l = cmp::LeerXML(voucher(c.rfcEmisor, c.fecha));
        ASSERT_TRUE(l.ok);
        cmp::DocumentoCfd doc;
        doc.rfcProveedor = Rfc;
        // The leading blank is deliberate: the cases that pass also prove that the company's RFC
        // is trimmed before it is compared.
        doc.rfcEmpresa = QStringLiteral(" FAL9803152K1");
        doc.tieneLineas = c.tieneLineas;
        doc.total = *Currency::fromString(QString::fromLatin1(c.total));
        doc.nuevo = c.nuevo;
        doc.fecha = QDate(2026, 3, 15);
        QStringList preguntas;
        // Stands in for the dialog: it records the question, so the number asked can be checked,
        // and returns the answer set for the case.
        const cmp::ResultadoCfd r = cmp::ValidaXML(l.cfd, doc, [&](const QString& p) {
            preguntas << p;
            return c.respuesta;
        });
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.texto, c.texto);
        if (!r.texto.isEmpty()) {
            EXPECT_EQ(r.titulo, TituloAviso);
            EXPECT_EQ(r.flags, mb::IconInformation);
        }
        EXPECT_EQ(preguntas.size(), c.preguntas);
        for (const QString& p : preguntas)
            EXPECT_TRUE(p.endsWith("\r¿Desea aún así agregar el comprobante fiscal digital?"));
    }
    // the receiver is the company
    cmp::DocumentoCfd doc;
    doc.rfcProveedor = Rfc;
    doc.rfcEmpresa = QStringLiteral("OTRA010101AAA");
    // The callback agrees to everything, so the refusal can come only from the receiver's RFC and
    // not from a declined question.
    const cmp::ResultadoCfd r = cmp::ValidaXML(cmp::LeerXML(voucher()).cfd, doc, [](const QString&) { return true; });
    EXPECT_EQ(r.texto, NoImportado + "El RFC del receptor del comprobante fiscal digital no corresponde al RFC de la empresa.");
}

// A document type declaration is refused before any entity is used: an external one naming a
// local file, and an expansion bomb; a file over 16 MiB is refused unread.
TEST(Cfd, ArchivosHostiles) {
    TempDir dir;
    const QString secreto = dir.file("secreto.txt");
    {
        // The inner block closes the file, so its text is on disk before the reader runs. If the
        // external entity were resolved, this text would turn up in the series checked below.
        QFile f(secreto);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SECRETO-DEL-EQUIPO");
    }
    const QString Dtd = NoImportado + "El archivo contiene una definición de tipo de documento (DOCTYPE), que no se admite.";
    QByteArray bomba = "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a0 \"xxxxxxxxxx\">";
    // Each level repeats the one before it ten times. From the 10 characters of a0, a1 stands for
    // 100 and a11 for 10^12, so expanding it could not go unnoticed.
    for (int i = 1; i < 12; ++i)
        bomba += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">").arg(i).arg(i - 1).toUtf8();
    bomba += "]><cfdi:Comprobante xmlns:cfdi=\"x\" Serie=\"&a11;\"/>";
    struct Caso {
        const char* nombre;
        QByteArray contenido;
        QString texto;
    } casos[] = {
        {"externa.xml",
         "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY s SYSTEM \"file://" + QFile::encodeName(secreto) +
             "\">]><cfdi:Comprobante xmlns:cfdi=\"x\" Serie=\"&s;\"><cfdi:Emisor Rfc=\"&s;\"/></cfdi:Comprobante>",
         Dtd},
        {"bomba.xml", bomba, Dtd},
        {"solo-doctype.xml", "<!DOCTYPE cfdi:Comprobante><cfdi:Comprobante xmlns:cfdi=\"x\"/>", Dtd},
        {"roto.xml", "<cfdi:Comprobante xmlns:cfdi=\"x\"><cfdi:Emisor></cfdi:Comprobante>", QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString archivo = dir.file(c.nombre);
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.contenido);
        f.close();
        const cmp::LecturaCfd l = cmp::LeerArchivoXML(archivo);
        EXPECT_FALSE(l.ok);
        // The broken file has no fixed text in the table, so only the common opening of its
        // message is checked.
        if (!c.texto.isEmpty()) EXPECT_EQ(l.texto, c.texto);
        else EXPECT_TRUE(l.texto.startsWith(NoImportado)) << l.texto.toStdString();
        EXPECT_EQ(l.titulo, TituloAviso);
        EXPECT_EQ(l.flags, mb::IconInformation);
        // A refused file leaves nothing behind for a caller to use by mistake: no bytes, no
        // voucher flag and no series.
        EXPECT_TRUE(l.bytes.isEmpty());
        EXPECT_FALSE(l.cfd.comprobante);
        EXPECT_FALSE(l.cfd.serie.contains("SECRETO"));
    }
    // over 16 MiB: a sparse file, refused by its size
    const QString grande = dir.file("grande.xml");
    QFile g(grande);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(voucher());
    // One byte over the limit. Growing the file with resize avoids writing 16 MiB of content.
    ASSERT_TRUE(g.resize(cmp::MaxBytesCfd + 1));
    g.close();
    const cmp::LecturaCfd l = cmp::LeerArchivoXML(grande);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.texto, NoImportado + "El archivo es mayor de 16 MB.");
    // exactly 16 MiB of blanks after the root is still read
    ASSERT_TRUE(g.open(QIODevice::ReadWrite));
    // Cutting the last byte leaves exactly the limit, which is allowed. The bytes added by the
    // earlier resize are not valid XML text, so everything after the voucher is overwritten with
    // blanks, which may follow the root.
    ASSERT_TRUE(g.resize(cmp::MaxBytesCfd));
    g.seek(voucher().size());
    g.write(QByteArray(int(cmp::MaxBytesCfd) - voucher().size(), ' '));
    g.close();
    EXPECT_TRUE(cmp::LeerArchivoXML(grande).ok);
    // A missing file is reported through ok like any other refusal.
    EXPECT_FALSE(cmp::LeerArchivoXML(dir.file("no-existe.xml")).ok);
}

// A bounded random run over mutated vouchers: read or refused, never a crash or a hang.
TEST(Cfd, ComprobantesMutados) {
    // An unset variable reads as 0, so the run lasts at least two seconds; a larger value makes it
    // longer.
    const int segundos = std::max(qEnvironmentVariableIntValue("KVO_FUZZ_SEGUNDOS"), 2);
    // The fixed seed makes the sequence of mutations repeatable, so the case number in a failure
    // message leads back to the same input. How many cases run still depends on the machine's
    // speed.
    const quint32 semilla = 4122026;
    QRandomGenerator g(semilla);
    const QByteArray original = voucher();
    QElapsedTimer t;
    t.start();
    int i = 0;
    for (; t.elapsed() < segundos * 1000; ++i) {
        QByteArray b = original;
        // One to six changes are made on top of each other. The loop also stops once a truncation
        // has emptied the array, since there is no position left to pick.
        for (int k = 1 + int(g.bounded(6)); k > 0 && !b.isEmpty(); --k) {
            const qsizetype p = qsizetype(g.bounded(quint32(b.size())));
            switch (g.bounded(4)) {
            // The literal holds nine characters, one of them a NUL in the middle, so the bound is
            // written out and must change along with the text.
            case 0: b[p] = "<>&\";:\x00\xff!"[g.bounded(9)]; break;
            case 1: b.truncate(p); break;
            // Copies up to 199 bytes from one place to another, which can repeat attributes or
            // break the nesting of elements.
            case 2: b.insert(p, b.mid(qsizetype(g.bounded(quint32(b.size()))), qsizetype(g.bounded(200)))); break;
            default: b[p] = char(g.bounded(256)); break;
            }
        }
        const cmp::LecturaCfd l = cmp::LeerXML(b);
        // Damaged input may still parse; then the bytes returned must be the mutated ones, not the
        // original's.
        if (l.ok) EXPECT_EQ(l.bytes, b) << "semilla " << semilla << " caso " << i;
        else EXPECT_TRUE(l.texto.startsWith(NoImportado)) << "semilla " << semilla << " caso " << i;
        // The result is ignored: the call only has to return, whether or not the text is well
        // formed.
        cmp::TextoIndentado(b);
    }
    // Guards against a run that proves little because single cases take too long.
    EXPECT_GT(i, 100);
}

// SetUp runs before each test, so a test may change the database freely. The session opens last,
// once the schema and purchase 996001 exist. Members are destroyed in reverse order, so the
// session and then bd go before the ERP copy they work on.
class CfdTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Usuario u = usuarioOrdinario(erp);
        compras::actualiza(erp);
        bd = std::make_unique<Sql>(erp.empresa(compras::Ferre));
        bd->exec(QStringLiteral("INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, MONEDA_ID) "
                                "VALUES (996001, 'C', 'XC0000001', DATE '2026-03-15', 831, 1)"));
        s = std::make_unique<compras::Sesion>(erp, u);
    }
    ErpCopy erp;
    std::unique_ptr<Sql> bd;
    std::unique_ptr<compras::Sesion> s;
};

// The bytes read at import are stored as they are and read back unchanged, whatever their
// encoding; delete outside edit mode takes the row and the mark.
TEST_F(CfdTest, BytesGuardadosTalCualYBorrado) {
    EXPECT_EQ(cmp::RfcEmpresa(s->c), RfcEmpresa);
    EXPECT_FALSE(cmp::RfcProveedor(s->c, 831).isEmpty());
    // A purchase without a voucher gives an empty optional, which is distinct from a stored empty
    // text.
    EXPECT_FALSE(cmp::CargaCfd(s->c, 996001).has_value());
    // The byte D1 is Ñ in ISO-8859-1. Converting the file to UTF-8 on the way would make it two
    // bytes, and the comparison after the save would fail.
    const QByteArray latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<cfdi:Comprobante xmlns:cfdi=\"x\" "
                             "Serie=\"\xd1\" Fecha=\"2026-03-15\"/>";
    for (const QByteArray& bytes : {voucher(), latin}) {
        TempDir dir;
        const QString archivo = dir.file("cfd.xml");
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const cmp::LecturaCfd l = cmp::LeerArchivoXML(archivo);
        ASSERT_TRUE(l.ok);
        ASSERT_TRUE(QFile::remove(archivo)); // never read again at save
        // GuardaXml is called inside an update transaction that its caller starts and commits.
        s->c.fbUpdateTrans.start();
        s->store->GuardaXml(996001, l.bytes);
        s->c.fbUpdateTrans.commit();
        EXPECT_EQ(cmp::CargaCfd(s->c, 996001), bytes);
        EXPECT_EQ(bd->valor(QStringLiteral("SELECT TIENE_CFD FROM DOCTOS_CM WHERE DOCTO_CM_ID = 996001")), "S");
        // The second pass saves over the first voucher, so a count of 1 shows that it is replaced
        // and not added beside it.
        EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM CFD_RECIBIDOS WHERE DOCTO_ID = 996001")), 1);
    }
    // The Latin-1 voucher was the last one saved; its series is decoded by the encoding named in
    // its own declaration.
    EXPECT_EQ(cmp::LeerXML(*cmp::CargaCfd(s->c, 996001)).cfd.serie, "Ñ");

    // BorraCfd works in the transaction it is given, and the commit is left to the caller.
    fb::Transaction tr(s->c.fbDatabase);
    cmp::BorraCfd(s->c, tr, 996001);
    tr.commit();
    EXPECT_FALSE(cmp::CargaCfd(s->c, 996001).has_value());
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT TIENE_CFD FROM DOCTOS_CM WHERE DOCTO_CM_ID = 996001")), "N");
}

// An accepted voucher in the editor's document: a new one takes its date and, when empty, the
// supplier's folio; the import outside edit mode stores it at once, or says why not.
TEST_F(CfdTest, ComprobanteAceptadoEnElDocumento) {
    // made before the store prepares its statements
    bd->ddl(QStringLiteral("CREATE EXCEPTION EX_PRUEBA_CFD 'cfd rechazado por la prueba'"));
    // The trigger fires on updates only, so a voucher must already be stored for the failure to
    // happen; the first save below sees to that.
    bd->ddl(QStringLiteral("CREATE TRIGGER PRUEBA_CFD FOR CFD_RECIBIDOS BEFORE UPDATE AS BEGIN "
                           "IF (NEW.XML STARTING WITH '<otro') THEN EXCEPTION EX_PRUEBA_CFD; END"));
    // The write runs as the session's user, who needs this right for the trigger to raise the
    // exception.
    bd->ddl(QStringLiteral("GRANT USAGE ON EXCEPTION EX_PRUEBA_CFD TO PUBLIC"));
    const cmp::LecturaCfd l = cmp::LeerXML(voucher());
    struct Caso {
        bool nuevo;
        const char* folioProv;
        QDate fecha;
        const char* folioEsperado;
    } casos[] = {
        {true, "", QDate(2026, 3, 15), "ABC123456"},
        {true, "F-1", QDate(2026, 3, 15), "F-1"},
        {false, "", QDate(2026, 1, 2), "ABC123456"},
    };
    // A folio already typed is kept. A saved document keeps its own date of 2 January but still
    // takes the supplier's folio when it has none.
    for (const Caso& c : casos) {
        DocumentoCompra d;
        d.nuevo = c.nuevo;
        d.fecha = QDate(2026, 1, 2);
        d.folioProv = QString::fromLatin1(c.folioProv);
        cmp::AplicaCfd(d, l);
        EXPECT_EQ(d.cfd, DocumentoCompra::Cfd::Importado);
        EXPECT_EQ(d.cfdXml, voucher());
        EXPECT_EQ(d.fecha, c.fecha);
        EXPECT_EQ(d.folioProv, QString::fromLatin1(c.folioEsperado));
    }
    // GuardaCfdAhora handles its own transaction, unlike GuardaXml above: none is active
    // afterwards, whether the write succeeds or fails.
    const cmp::ResultadoCfd bien = cmp::GuardaCfdAhora(s->c, *s->store, 996001, voucher());
    EXPECT_TRUE(bien.ok);
    EXPECT_FALSE(s->c.fbUpdateTrans.active());
    EXPECT_EQ(cmp::CargaCfd(s->c, 996001), voucher());
    // a failing write: rolled back, its text under "Error", the stored voucher as it was
    const cmp::ResultadoCfd mal = cmp::GuardaCfdAhora(s->c, *s->store, 996001, "<otro/>");
    EXPECT_FALSE(mal.ok);
    EXPECT_TRUE(mal.texto.contains("cfd rechazado por la prueba")) << mal.texto.toStdString();
    EXPECT_EQ(mal.titulo, "Error");
    EXPECT_EQ(mal.flags, mb::IconError);
    EXPECT_FALSE(s->c.fbUpdateTrans.active());
    EXPECT_EQ(cmp::CargaCfd(s->c, 996001), voucher());
}

} // namespace
