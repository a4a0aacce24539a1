// The purchase editor's tab "CFD" on the ERP double: a voucher imported through the file dialog
// shows on its pages and is stored byte for byte (exported unchanged); each refusal leaves nothing
// attached; a new purchase takes the voucher's date and folio and stores it with its save; delete
// and import in and out of edit mode; every act on the editor's own document, whatever row the
// list shows.

#include "editor_compras_prueba.h"
#include "purchasing/sesion_compras.h"

#include "purchasing/cmp_cfd.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace compras_prueba;

namespace {

const QString RfcBajio = QStringLiteral("DFB9206118R4"), RfcTornillos = QStringLiteral("TSM0011234A9");
const QString RfcEmpresa = QStringLiteral("FAL9803152K1");
const QString NoImportado = QStringLiteral("No fue posible importar el comprobante fiscal digital.\r");
const QString Exito = QStringLiteral("El comprobante digital se ha exportado con éxito");

// A supplier's voucher as its file holds it: CR LF and tabs (never the display's layout), and
// text beyond ASCII.
struct Comprobante {
    QString emisor = RfcBajio;
    QString receptor = RfcEmpresa;
    QDate fecha = QDate::currentDate();
    QString textoFecha; // when set, the "Fecha" attribute as written
    QString total = QStringLiteral("0");
    QString serie = QStringLiteral("ABC"), folio = QStringLiteral("123456");
    QByteArray prologo; // between the declaration and the root

    QByteArray bytes() const {
        const QString f = textoFecha.isEmpty() ? fecha.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T09:15:00")
                                               : textoFecha;
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + prologo +
               QStringLiteral(
                   "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
                   "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Serie=\"%1\" Folio=\"%2\" Fecha=\"%3\" "
                   "NoCertificado=\"00001000000504465028\" SubTotal=\"%4\" Total=\"%4\">\r\n"
                   "\t<cfdi:Emisor Rfc=\"%5\" Nombre=\"Ferretería Ñandú\"/>\r\n"
                   "\t<cfdi:Receptor Rfc=\"%6\" Nombre=\"Ferretería El Álamo\"/>\r\n"
                   "\t<cfdi:Conceptos>\r\n"
                   "\t\t<cfdi:Concepto NoIdentificacion=\"TOR-1\" Descripcion=\"Llave española ½&quot;\" "
                   "Unidad=\"Pieza\" Cantidad=\"3\" ValorUnitario=\"12.345\" Importe=\"37.035\"/>\r\n"
                   "\t\t<cfdi:Concepto NoIdentificacion=\"TAQ-2\" Descripcion=\"Taquete\" Unidad=\"Caja\" "
                   "Cantidad=\"1\" ValorUnitario=\"0\" Importe=\"0\"/>\r\n"
                   "\t</cfdi:Conceptos>\r\n"
                   "\t<cfdi:Complemento><tfd:TimbreFiscalDigital UUID=\"6F1E-77AB\" "
                   "FechaTimbrado=\"2026-03-15T11:00:00\" NoCertificadoSAT=\"00001000000505211329\"/>"
                   "</cfdi:Complemento>\r\n"
                   "</cfdi:Comprobante>\r\n")
                   .arg(serie, folio, f, total, emisor, receptor)
                   .toUtf8();
    }
};

class CfdEditor : public EditorConSelector {
protected:
    void SetUp() override {
        EditorConSelector::SetUp();
        ajustes::Guarda(*main->registro, ajustes::serieOC, QStringLiteral("OC"));
    }
    // Answers the next file dialog with the path (an empty path cancels it).
    static void eligeArchivo(const QString& ruta) {
        QTimer::singleShot(0, [ruta] {
            for (int i = 0; i < 300; ++i) {
                if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    prueba::asienta();
                    if (ruta.isEmpty()) {
                        d->reject();
                        return;
                    }
                    auto* nombre = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    if (!nombre) {
                        ADD_FAILURE() << "no file name field";
                        d->reject();
                        return;
                    }
                    nombre->setText(ruta);
                    static_cast<QDialog*>(d)->accept();
                    if (d->isVisible()) {
                        ADD_FAILURE() << "the file dialog took no file";
                        d->reject();
                    }
                    return;
                }
                prueba::asienta(10);
            }
            ADD_FAILURE() << "the file dialog did not open";
        });
    }
    QString archivo(const QString& nombre, const QByteArray& bytes) {
        const QString ruta = dir.file(nombre);
        QFile f(ruta);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return ruta;
    }
    static QByteArray lee(const QString& ruta) {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<sin archivo>");
    }
    // "Importar..." with the file chosen in its dialog.
    void importa(Tfcmp_detalle* ed, const QString& ruta) {
        eligeArchivo(ruta);
        ed->vImportarXML->click();
        prueba::asienta();
    }
    std::optional<QByteArray> guardado(int id) { return cmp::CargaCfd(main->c, id); }
    QString marca(int id) {
        return bd->valor(QStringLiteral("SELECT TIENE_CFD FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"), {{"id", qint64(id)}});
    }
    void adjunta(int id, const QByteArray& bytes) {
        CmpDocumentos store(main->c, *main->registro);
        store.GuardaXml(id, bytes);
        main->c.TCommit();
    }
    // Nothing shown and nothing to export or delete.
    static void sinComprobante(Tfcmp_detalle* ed) {
        EXPECT_TRUE(ed->vCFD.isEmpty());
        EXPECT_TRUE(ed->lEmisor->text().isEmpty());
        EXPECT_TRUE(ed->vSerieXml->text().isEmpty());
        EXPECT_TRUE(ed->lTotalesXml->text().isEmpty());
        EXPECT_EQ(ed->mXML->rowCount(), 0);
        EXPECT_TRUE(ed->vXML->toPlainText().isEmpty());
        EXPECT_TRUE(ed->vImportarXML->isEnabled());
        EXPECT_FALSE(ed->vExportarXML->isEnabled());
        EXPECT_FALSE(ed->vEliminarXML->isEnabled());
    }
    // The voucher of Comprobante on the pages.
    static void conComprobante(Tfcmp_detalle* ed, const QByteArray& bytes) {
        EXPECT_EQ(ed->vCFD, bytes);
        EXPECT_EQ(ed->lEmisor->text(), QStringLiteral("Ferretería Ñandú\n") + RfcBajio);
        EXPECT_EQ(ed->vSerieXml->text(), QStringLiteral("ABC"));
        EXPECT_EQ(ed->vFolioXml->text(), QStringLiteral("123456"));
        EXPECT_EQ(ed->lConceptos->text(), QStringLiteral("2 conceptos"));
        ASSERT_EQ(ed->mXML->rowCount(), 2);
        EXPECT_EQ(ed->mXML->text(0, 1), QStringLiteral("Llave española ½\""));
        EXPECT_EQ(ed->mXML->text(0, 5), QStringLiteral("37.035"));
        EXPECT_EQ(ed->lDatosXml->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Folio del SAT: 6F1E-77AB"));
        // the display's own layout: indented by two blanks, no carriage returns
        const QString texto = ed->vXML->toPlainText();
        EXPECT_TRUE(texto.contains(QStringLiteral("\n  <cfdi:Emisor Rfc=\"") + RfcBajio)) << texto.toStdString();
        EXPECT_FALSE(texto.contains(QLatin1Char('\r')));
        EXPECT_FALSE(ed->vImportarXML->isEnabled());
        EXPECT_TRUE(ed->vExportarXML->isEnabled());
        EXPECT_TRUE(ed->vEliminarXML->isEnabled());
    }
    static QString totalDe(Tfcmp_detalle* ed) { return ed->documento().Totales().Total.toString(4); }

    testenv::TempDir dir;
};

// Outside edit mode the voucher is checked against the total the window shows, the ERP's, which
// counts the charges typed in the ERP on the header: that total passes, the program's own figure
// is questioned.
TEST_F(CfdEditor, FueraDeEdicionSeComparaConElTotalMostrado) {
    const DocumentoCompra d = guardada();
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET FLETES = 150 WHERE DOCTO_CM_ID = :id"), {{"id", qint64(d.id)}});
    const QString Pregunta = QStringLiteral("El total del documento no coincide con el total del comprobante fiscal "
                                            "digital.\r¿Desea aún así agregar el comprobante fiscal digital?");
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        ASSERT_FALSE(ed->enEdicion());
        const QString propio = totalDe(ed);
        QString mostrado = ed->vTotal->text();
        ASSERT_TRUE(mostrado.startsWith(QStringLiteral("Total: $")));
        mostrado = mostrado.mid(8).remove(QLatin1Char(','));
        ASSERT_NE(Currency::fromString(mostrado), Currency::fromString(propio)) << mostrado.toStdString();
        Comprobante c;
        c.total = propio;
        mensajes.clear();
        importa(ed, archivo(QStringLiteral("propio.xml"), c.bytes()));
        EXPECT_EQ(textos(), QStringList{Pregunta});
        sinComprobante(ed);
        c.total = mostrado;
        mensajes.clear();
        importa(ed, archivo(QStringLiteral("mostrado.xml"), c.bytes()));
        EXPECT_EQ(textos(), QStringList{Exito});
        conComprobante(ed, c.bytes());
    }));
    EXPECT_EQ(marca(d.id), QStringLiteral("S"));
}

// The totals column's amounts: decimal rounding half away from zero to two decimals (a double
// showed 37.035 as 37.03), at most eight significant digits, text that is no number as written.
TEST(ImporteCfd, RedondeoDecimal) {
    const std::pair<const char*, const char*> casos[] = {
        {"37.035", "37.04"},         {"-2.675", "-2.68"},           {"0.005", "0.01"},
        {"5.9256", "5.93"},          {"197530.86", "197,530.86"},   {"1234567.891", "1,234,567.90"},
        {"1432098.75", "1,432,098.80"}, {"123456789.4", "123,456,790.00"}, {"0", "0.00"},
        {" 12 ", "12.00"},           {"abc", "abc"},                {"", ""},
    };
    for (const auto& [valor, esperado] : casos)
        EXPECT_EQ(cmp::ImporteCfd(QString::fromLatin1(valor)), QString::fromLatin1(esperado)) << valor;
}

// A stored purchase outside edit mode: the voucher is stored at once for it, as its bytes, without
// the edit lock; the pages show it; "Exportar..." writes the same bytes; the next opening shows it
// again. An order has no "CFD" tab.
TEST_F(CfdEditor, ImportadoFueraDeEdicionSeGuardaTalCualYSeExportaIgual) {
    const DocumentoCompra d = guardada();
    Comprobante c;
    QByteArray bytes;
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        EXPECT_TRUE(ed->Tabs->isTabVisible(2));
        EXPECT_TRUE(ed->Tabs->isTabEnabled(2));
        EXPECT_EQ(ed->Tabs->tabText(2), QStringLiteral("CFD"));
        sinComprobante(ed);
        c.total = totalDe(ed);
        bytes = c.bytes();
        const QString ruta = archivo(QStringLiteral("factura.xml"), bytes);
        mensajes.clear();
        importa(ed, ruta);
        ASSERT_EQ(mensajes.size(), 1) << textos().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(mensajes[0].texto, Exito);
        EXPECT_EQ(mensajes[0].titulo, TituloAviso);
        EXPECT_EQ(mensajes[0].flags, mb::IconInformation);
        conComprobante(ed, bytes);
        EXPECT_EQ(guardado(d.id), bytes);
        EXPECT_EQ(marca(d.id), QStringLiteral("S"));
        EXPECT_FALSE(ed->transaccion().active());
        EXPECT_TRUE(otroPuedeBloquear(d.folio));
        // a supplier's folio already there stays
        EXPECT_EQ(ed->vFactura->text(), d.folioProv);
        ed->Tabs->setCurrentIndex(2);
        ed->pcCFD->setCurrentIndex(0);
        compras::captura(ed, "cfd_documento.png");
        ed->pcCFD->setCurrentIndex(1);
        compras::captura(ed, "cfd_xml.png");

        // never read again: the export writes what was read
        ASSERT_TRUE(QFile::remove(ruta));
        const QString salida = dir.file("exportado.xml");
        eligeArchivo(salida);
        mensajes.clear();
        ed->vExportarXML->click();
        prueba::asienta();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("El XML se exportó con éxito")});
        EXPECT_EQ(lee(salida), bytes);
    }));
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) { conComprobante(ed, bytes); }));
    const DocumentoCompra o = guardada(QLatin1Char('O'));
    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) { EXPECT_FALSE(ed->Tabs->isTabVisible(2)); }));
}

// Each refusal, outside edit mode on a stored purchase with lines: its text (or its question
// answered No), the page emptied and nothing stored; a question answered Yes attaches the voucher.
TEST_F(CfdEditor, CadaRechazoNoAdjuntaNada) {
    const DocumentoCompra d = guardada();
    const QString secreto = archivo(QStringLiteral("secreto.txt"), "SECRETO-DEL-EQUIPO");
    const QString grande = archivo(QStringLiteral("grande.xml"), Comprobante().bytes());
    ASSERT_TRUE(QFile::resize(grande, cmp::MaxBytesCfd + 1)); // sparse: no disk used
    const QString TotalPregunta = QStringLiteral("El total del documento no coincide con el total del comprobante fiscal "
                                                 "digital.\r¿Desea aún así agregar el comprobante fiscal digital?");
    const QString FechaPregunta = QStringLiteral("La fecha del comprobante fiscal digital es diferente a la fecha del "
                                                 "documento.\r¿Desea aún así agregar el comprobante fiscal digital?");
    const QString Dtd = NoImportado + QStringLiteral("El archivo contiene una definición de tipo de documento "
                                                     "(DOCTYPE), que no se admite.");
    const QString Emisor = NoImportado + QStringLiteral("El RFC del emisor del comprobante fiscal digital no corresponde "
                                                        "al RFC del proveedor de este documento.");
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        const QString total = totalDe(ed);
        auto con = [&](const std::function<void(Comprobante&)>& cambia) {
            Comprobante c;
            c.total = total;
            cambia(c);
            return c.bytes();
        };
        struct Caso {
            const char* nombre;
            QByteArray bytes; // empty: the file named in `ruta`
            QString ruta;
            int respuesta;
            QStringList textos; // shown, in order
            bool adjunto;
        } casos[] = {
            {"emisor de otro proveedor", con([](Comprobante& c) { c.emisor = RfcTornillos; }), {}, mb::IdYes, {Emisor}, false},
            {"emisor en minúsculas", con([](Comprobante& c) { c.emisor = RfcBajio.toLower(); }), {}, mb::IdYes, {Emisor}, false},
            {"receptor de otra empresa", con([](Comprobante& c) { c.receptor = RfcTornillos; }), {}, mb::IdYes,
             {NoImportado + QStringLiteral("El RFC del receptor del comprobante fiscal digital no corresponde al RFC "
                                           "de la empresa.")},
             false},
            {"total distinto, no", con([](Comprobante& c) { c.total = QStringLiteral("1.00"); }), {}, mb::IdNo,
             {TotalPregunta}, false},
            {"total distinto, sí", con([](Comprobante& c) { c.total = QStringLiteral("1.00"); }), {}, mb::IdYes,
             {TotalPregunta, Exito}, true},
            {"fecha distinta, no", con([](Comprobante& c) { c.fecha = c.fecha.addDays(-3); }), {}, mb::IdNo,
             {FechaPregunta}, false},
            {"fecha distinta, sí", con([](Comprobante& c) { c.fecha = c.fecha.addDays(-3); }), {}, mb::IdYes,
             {FechaPregunta, Exito}, true},
            {"fecha no válida", con([](Comprobante& c) { c.textoFecha = QStringLiteral("2026-02-30T10:00:00"); }), {},
             mb::IdYes, {NoImportado + QStringLiteral("La fecha del comprobante fiscal digital no es válida.")}, false},
            {"DOCTYPE con entidad externa",
             con([&](Comprobante& c) {
                 c.prologo = "<!DOCTYPE cfdi:Comprobante [<!ENTITY s SYSTEM \"file://" + QFile::encodeName(secreto) +
                             "\">]>\r\n";
                 c.serie = QStringLiteral("&s;");
             }),
             {}, mb::IdYes, {Dtd}, false},
            {"bomba de entidades",
             con([](Comprobante& c) {
                 c.prologo = "<!DOCTYPE cfdi:Comprobante [<!ENTITY a0 \"xxxxxxxxxx\">";
                 for (int i = 1; i < 12; ++i)
                     c.prologo += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">")
                                      .arg(i)
                                      .arg(i - 1)
                                      .toUtf8();
                 c.prologo += "]>\r\n";
                 c.serie = QStringLiteral("&a11;");
             }),
             {}, mb::IdYes, {Dtd}, false},
            {"mayor de 16 MB", {}, grande, mb::IdYes, {NoImportado + QStringLiteral("El archivo es mayor de 16 MB.")}, false},
        };
        int n = 0;
        for (const Caso& k : casos) {
            SCOPED_TRACE(k.nombre);
            const QString ruta = k.ruta.isEmpty() ? archivo(QStringLiteral("caso%1.xml").arg(++n), k.bytes) : k.ruta;
            respuesta = [&k](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? k.respuesta : mb::IdOk; };
            mensajes.clear();
            importa(ed, ruta);
            EXPECT_EQ(textos(), k.textos);
            for (const MensajeMostrado& m : mensajes) {
                if (m.flags & mb::YesNo) {
                    EXPECT_EQ(m.titulo, QStringLiteral("Cancelar"));
                    EXPECT_EQ(m.flags, mb::YesNo | mb::IconQuestion | mb::DefButton2);
                } else {
                    EXPECT_EQ(m.titulo, TituloAviso);
                    EXPECT_EQ(m.flags, mb::IconInformation);
                }
                EXPECT_FALSE(m.texto.contains(QStringLiteral("SECRETO")));
            }
            if (k.adjunto) {
                EXPECT_EQ(guardado(d.id), k.bytes);
                EXPECT_EQ(ed->vCFD, k.bytes);
                // taken off again for the next case
                bd->exec(QStringLiteral("DELETE FROM CFD_RECIBIDOS WHERE DOCTO_ID = :id"), {{"id", qint64(d.id)}});
                bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET TIENE_CFD = 'N' WHERE DOCTO_CM_ID = :id"), {{"id", qint64(d.id)}});
                ed->ConsCFD();
            } else {
                EXPECT_FALSE(guardado(d.id).has_value());
                EXPECT_EQ(marca(d.id), QStringLiteral("N"));
                sinComprobante(ed);
            }
        }
    }));
}

// A new purchase: no voucher before a supplier; then one dated another day is taken without a
// question, the document takes its date (no longer editable) and its series and folio as the
// supplier's folio; supplier and currency are locked; the save stores it with the document.
TEST_F(CfdEditor, NuevaCompraTomaFechaYFolioYLoGuardaConElDocumento) {
    Comprobante c;
    c.fecha = QDate::currentDate().addDays(-10);
    const QByteArray bytes = c.bytes();
    const QString ruta = archivo(QStringLiteral("nueva.xml"), bytes);
    const int articulo = articulos(1).value(0);
    int id = 0;
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        EXPECT_TRUE(ed->Tabs->isTabVisible(2));
        mensajes.clear();
        ed->vImportarXML->click(); // no file dialog comes: nothing would answer it
        prueba::asienta();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("No es posible importar un comprobante digital si aún no a "
                                                       "seleccionado un proveedor para la compra.")});
        sinComprobante(ed);
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        mensajes.clear();
        importa(ed, ruta);
        EXPECT_EQ(textos(), QStringList{Exito});
        conComprobante(ed, bytes);
        EXPECT_EQ(ed->vFecha->date(), c.fecha);
        EXPECT_FALSE(ed->vFecha->isEnabled());
        EXPECT_EQ(ed->fecxml, c.fecha.toString(QStringLiteral("dd/MM/yyyy")));
        EXPECT_EQ(ed->vFactura->text(), QStringLiteral("ABC123456"));
        EXPECT_TRUE(ed->vProv->isReadOnly());
        EXPECT_FALSE(ed->vMonedas->isEnabled());
        ASSERT_TRUE(ed->AgregaArt(articulo, 2, QString(), QString()));
        respuesta = [](const MensajeMostrado&) { return mb::IdOk; };
        ed->GuardarCerrar();
        id = ed->Id_Doc;
        prueba::asienta();
    }));
    ASSERT_GT(id, 0) << textos().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(guardado(id), bytes);
    EXPECT_EQ(marca(id), QStringLiteral("S"));
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT TRIM(FOLIO_PROV) || ' ' || FECHA FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                        {{"id", qint64(id)}}),
              QStringLiteral("ABC123456 ") + c.fecha.toString(Qt::ISODate));
}

// Delete: asked first; outside edit mode the voucher and the mark go at once; in edit mode only
// the pages empty, the lock holds and the save takes it off. An import in edit mode is stored by
// the save, in the editor's transaction.
TEST_F(CfdEditor, EliminarEImportarDentroYFueraDeEdicion) {
    const DocumentoCompra d = guardada();
    const QByteArray bytes = Comprobante().bytes();
    adjunta(d.id, bytes);
    const QString Pregunta = QStringLiteral("¿Esta seguro de que desea eliminar el XML?");
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        conComprobante(ed, bytes);
        // answered No: nothing changes
        mensajes.clear();
        ed->vEliminarXML->click();
        prueba::asienta();
        ASSERT_EQ(textos(), QStringList{Pregunta});
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Cancelar"));
        EXPECT_EQ(mensajes[0].flags, mb::YesNo | mb::IconQuestion | mb::DefButton2);
        conComprobante(ed, bytes);
        EXPECT_EQ(guardado(d.id), bytes);
        // the administrator's word lacks the option: asked after the question, refused here
        respuesta = [](const MensajeMostrado& m) {
            return m.titulo == QStringLiteral("Permisos") ? mb::IdNo : (m.flags & mb::YesNo) ? mb::IdYes : mb::IdOk;
        };
        mensajes.clear();
        ed->vEliminarXML->click();
        prueba::asienta();
        EXPECT_EQ(textos(), (QStringList{Pregunta, QStringLiteral("No tiene permisos para eliminar XML\r¿Desea que "
                                                                  "otro usuario lo autorice?")}));
        conComprobante(ed, bytes);
        EXPECT_EQ(guardado(d.id), bytes);
        // with it, Yes outside edit mode: gone at once
        Accesos[Tfcmp_maestro::Modulo] |= 0x100000;
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdYes : mb::IdOk; };
        ed->vEliminarXML->click();
        prueba::asienta();
        sinComprobante(ed);
        EXPECT_FALSE(guardado(d.id).has_value());
        EXPECT_EQ(marca(d.id), QStringLiteral("N"));
        EXPECT_FALSE(ed->transaccion().active());
    }));

    adjunta(d.id, bytes);
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        ed->bModificar->click();
        prueba::asienta();
        ASSERT_TRUE(ed->conBloqueo());
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdYes : mb::IdOk; };
        ed->vEliminarXML->click();
        prueba::asienta();
        sinComprobante(ed);
        EXPECT_EQ(guardado(d.id), bytes);
        EXPECT_EQ(marca(d.id), QStringLiteral("S"));
        EXPECT_FALSE(otroPuedeBloquear(d.folio));
        ed->GuardarCerrar();
        prueba::asienta();
    }));
    EXPECT_FALSE(guardado(d.id).has_value());
    EXPECT_EQ(marca(d.id), QStringLiteral("N"));

    Comprobante c;
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        sinComprobante(ed);
        c.total = totalDe(ed);
        const QByteArray propio = c.bytes();
        const QString r = archivo(QStringLiteral("edicion.xml"), propio);
        ed->bModificar->click();
        prueba::asienta();
        ASSERT_TRUE(ed->conBloqueo());
        mensajes.clear();
        importa(ed, r);
        EXPECT_EQ(textos(), QStringList{Exito});
        conComprobante(ed, propio);
        EXPECT_FALSE(guardado(d.id).has_value());
        EXPECT_FALSE(otroPuedeBloquear(d.folio));
        ASSERT_TRUE(QFile::remove(r)); // the save does not read the file again
        respuesta = [](const MensajeMostrado&) { return mb::IdOk; };
        ed->GuardarCerrar();
        prueba::asienta();
    }));
    EXPECT_EQ(guardado(d.id), c.bytes());
    EXPECT_EQ(marca(d.id), QStringLiteral("S"));
}

// Outside edit mode a failing write is rolled back and its text shown under "Error": an import keeps
// the voucher on the page without the success text; a delete empties the pages all the same while
// the stored voucher stays.
TEST_F(CfdEditor, FallosFueraDeEdicion) {
    const DocumentoCompra d = guardada();
    const DocumentoCompra e = guardada();
    const QByteArray deE = Comprobante().bytes();
    adjunta(e.id, deE);
    Comprobante c;
    bd->ddl(QStringLiteral("CREATE EXCEPTION EX_PRUEBA_CFD 'cfd rechazado por la prueba'"));
    bd->ddl(QStringLiteral("CREATE TRIGGER PRUEBA_CFD_I FOR CFD_RECIBIDOS BEFORE INSERT AS BEGIN "
                           "IF (NEW.DOCTO_ID = %1) THEN EXCEPTION EX_PRUEBA_CFD; END").arg(d.id));
    bd->ddl(QStringLiteral("CREATE TRIGGER PRUEBA_CFD_D FOR CFD_RECIBIDOS BEFORE DELETE AS BEGIN "
                           "IF (OLD.DOCTO_ID = %1) THEN EXCEPTION EX_PRUEBA_CFD; END").arg(e.id));
    bd->ddl(QStringLiteral("GRANT USAGE ON EXCEPTION EX_PRUEBA_CFD TO PUBLIC"));
    Accesos[Tfcmp_maestro::Modulo] |= 0x100000;
    auto fallo = [this] {
        ASSERT_EQ(mensajes.size(), 1) << textos().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(mensajes.last().texto.contains(QStringLiteral("cfd rechazado por la prueba")))
            << mensajes.last().texto.toStdString();
        EXPECT_EQ(mensajes.last().titulo, QStringLiteral("Error"));
        EXPECT_EQ(mensajes.last().flags, mb::IconError);
    };
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        c.total = totalDe(ed);
        mensajes.clear();
        importa(ed, archivo(QStringLiteral("falla.xml"), c.bytes()));
        fallo();
        conComprobante(ed, c.bytes());
        EXPECT_FALSE(ed->transaccion().active());
    }));
    EXPECT_FALSE(guardado(d.id).has_value());
    EXPECT_EQ(marca(d.id), QStringLiteral("N"));
    ASSERT_TRUE(abreFolio(e.folio, [&](Tfcmp_detalle* ed) {
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdYes : mb::IdOk; };
        mensajes.clear();
        ed->vEliminarXML->click();
        prueba::asienta();
        ASSERT_FALSE(mensajes.isEmpty());
        mensajes.removeFirst(); // the question
        fallo();
        sinComprobante(ed);
        EXPECT_FALSE(ed->transaccion().active());
    }));
    EXPECT_EQ(guardado(e.id), deE);
    EXPECT_EQ(marca(e.id), QStringLiteral("S"));
}

// The list moved to another purchase (and reloaded by the import itself): the import, the display
// and the delete are still the editor's own document's; the other's voucher is untouched.
TEST_F(CfdEditor, SiempreSobreSuPropioDocumento) {
    const DocumentoCompra a = guardada();
    const DocumentoCompra b = guardada();
    Accesos[Tfcmp_maestro::Modulo] |= 0x100000;
    Comprobante deB;
    deB.serie = QStringLiteral("B");
    adjunta(b.id, deB.bytes());
    Comprobante deA;
    ASSERT_TRUE(abreFolio(a.folio, [&](Tfcmp_detalle* ed) {
        sinComprobante(ed);
        Tfcmp_maestro* l = fcmp_maestro.data();
        auto listaEnB = [&] {
            l->recargaDelEditor = true;
            l->Busca->clear();
            l->LlenarGrid();
            l->recargaDelEditor = false;
            ASSERT_TRUE(l->IrAFolio(FolioCorto(b.folio)));
            ASSERT_TRUE(l->filaActual().has_value());
            EXPECT_EQ(l->filaActual()->id, b.id);
        };
        listaEnB();
        deA.total = totalDe(ed);
        importa(ed, archivo(QStringLiteral("a.xml"), deA.bytes()));
        EXPECT_EQ(guardado(a.id), deA.bytes());
        EXPECT_EQ(guardado(b.id), deB.bytes());
        listaEnB();
        ed->ConsCFD();
        conComprobante(ed, deA.bytes());
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdYes : mb::IdOk; };
        ed->vEliminarXML->click();
        prueba::asienta();
        EXPECT_FALSE(guardado(a.id).has_value());
        EXPECT_EQ(guardado(b.id), deB.bytes());
        EXPECT_EQ(marca(b.id), QStringLiteral("S"));
        // "Abajo" to the other purchase shows its own voucher
        ASSERT_TRUE(l->IrAFolio(FolioCorto(a.folio)));
        ed->Abajo();
        prueba::asienta();
        ASSERT_EQ(ed->Id_Doc, b.id);
        EXPECT_EQ(ed->vCFD, deB.bytes());
        EXPECT_EQ(ed->vSerieXml->text(), QStringLiteral("B"));
        EXPECT_FALSE(ed->vImportarXML->isEnabled());
    }));
}

} // namespace
