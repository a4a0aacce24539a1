// The label window as a user drives it: module 90 opened through the navigator with a limited
// word, keys scanned, articles picked from the search list, price lists changed, the mode
// switched, an unregistered row typed; the gates of each word; one flow through each dialog.

#include "cenefa_prueba.h"
#include "etiquetas_prueba.h"
#include "support/main_prueba.h"
#include "support/sql_prueba.h"

#include "articles/ImpExcel.h"
#include "articles/ImprimirForma.h"
#include "articles/col_salida.h"
#include "comun/tfpreview.h"
#include "sheet/lector.h"
#include "articles/addArticulos.h"
#include "articles/cmp_buscacompraEti.h"
#include "articles/col_Cenefa.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/inifile.h"
#include "base/entorno.h"
#include "base/permisos.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "memtable/tablemodel.h"
#include "sheet/libro.h"

#include <QHeaderView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace etiquetas;

namespace {

using prueba::captura;

// Fixture of the label window tests. The base class supplies the pieces the tests lean on: `abre`
// opens the window with a permission word, `mensajes` collects what the message boxes say,
// `respuesta` is the answer they get and `guarda` stores a setting. A test first stores settings
// or changes the database, then calls `abre`, then drives the window, because the window takes its
// setup from what it finds on opening.
class Cenefa : public prueba_cenefa::Ventana {
protected:
    // Three rows scanned by key.
    void tresFilas(Tfcol_Cenefa* w) {
        // Selecting everything before typing makes each key replace the one before; without it the
        // second scan would be the two keys run together. `asienta` lets the window handle the
        // Return before the next key goes in.
        for (const char* clave : {"TOR0001", "TOR0002", "TOR0003"}) {
            w->eClave->setFocus();
            w->eClave->selectAll();
            prueba::escribe(w->eClave, QString::fromLatin1(clave));
            prueba::tecla(w->eClave, Qt::Key_Return);
            prueba::asienta();
        }
        // A failed ASSERT leaves this helper but not the test that called it, so callers wrap it
        // in ASSERT_NO_FATAL_FAILURE to stop there as well.
        ASSERT_EQ(w->core().mArt.rowCount(), 3);
    }
    // "Imprimir" answered as `respuesta` says; the template dialog, if it comes, prints its chosen
    // template to `pdf`.
    void imprimeA(Tfcol_Cenefa* w, const QString& pdf) {
        // The answer to the dialog is set up before the trigger below, since a modal dialog holds
        // up `trigger` until something closes it. `pdf` is captured by value, so the callback does
        // not depend on the caller's string.
        alAbrir<TfImprimirForma>([pdf](TfImprimirForma* d) {
            d->ArchivoSalida = pdf;
            d->bImprimir->click();
        });
        // Emptied here so that afterwards `mensajes` holds just this printing, which lets callers
        // compare the whole list.
        mensajes.clear();
        w->aImprimir->trigger();
        prueba::asienta();
    }
};

TEST_F(Cenefa, UnUsuarioConPalabraLimitada) {
    // an editor's write transaction: the label window only reads, and never ends it
    main->c.TStart();
    // Bit 2 opens the key box, the search and the collector, bit 32 shows the mode action.
    // Printing needs 8 or 16, so it stays closed in this test.
    Tfcol_Cenefa* w = abre(2 | 32);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Imprimir etiquetas");
    // two scans
    for (const char* clave : {"TOR0001", "tor0002"}) {
        // The second key is typed in lower case on purpose: the box must end up showing TOR0002,
        // selected, so that a scanner can write straight over it.
        w->eClave->setFocus();
        w->eClave->selectAll();
        prueba::escribe(w->eClave, QString::fromLatin1(clave));
        prueba::tecla(w->eClave, Qt::Key_Return);
        prueba::asienta();
        // the next scan replaces the key
        EXPECT_EQ(w->eClave->selectedText(), QString::fromLatin1(clave).toUpper());
    }
    EXPECT_EQ(claves(w), (QStringList{"TOR0001", "TOR0002"}));
    // The grid has `NumColumnas` fixed columns followed by one for each price list in use. One
    // list is in use on opening, hence the + 1; list n sits at column NumColumnas + n - 1.
    EXPECT_EQ(w->modelo->columnCount(), Tfcol_Cenefa::NumColumnas + 1);
    // every caption whole, whatever the font, and no column below its own width
    for (int c = 0; c < w->modelo->columnCount(); ++c) {
        const QString titulo = w->modelo->headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(w->Grid->columnWidth(c), w->Grid->horizontalHeader()->sectionSizeHint(c)) << titulo.toStdString();
    }
    // Column 0 holds the print tick, whose caption is short, so it has a lower bound of its own
    // besides the caption width.
    EXPECT_GE(w->Grid->columnWidth(0), 49);
    // an unknown key says so, and the scan goes on
    mensajes.clear();
    w->eClave->setText(QStringLiteral("NO-HAY"));
    prueba::tecla(w->eClave, Qt::Key_Return);
    prueba::asienta();
    EXPECT_EQ(mensajes, QStringList{QString::fromUtf8("No se encontró el artículo con la clave: NO-HAY")});
    EXPECT_EQ(w->core().mArt.rowCount(), 2);
    // The scan also filled the price of list 1. `campoPrecio` counts the lists in use from 1; it
    // does not take the id of a list.
    EXPECT_FALSE(w->core().mArt.isNull(0, w->core().campoPrecio(1)));

    // two more through the search list
    alAbrir<TFListaCh>([](TFListaCh* d) {
        // In the search list's table field 2 is compared with the key and field 1 is the tick.
        // Setting the ticks in the table and calling `AceptarClick` stands for the user's clicks,
        // and the ticked articles are added after the two scanned ones.
        mt::Table& t = d->tabla();
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.text(r, 2) == "TOR0003" || t.text(r, 2) == "TOR0004") t.set(r, 1, true);
        d->AceptarClick();
    });
    prueba::tecla(w->eClave, Qt::Key_F4);
    prueba::asienta();
    EXPECT_EQ(claves(w), (QStringList{"TOR0001", "TOR0002", "TOR0003", "TOR0004"}));
    captura(main.get(), "etiquetas.png");

    // closing the drop-down without a change keeps the list
    w->PreciosCerrados();
    EXPECT_EQ(w->core().mArt.rowCount(), 4);
    // ticking a second list empties it and adds a column
    for (QAction* a : w->menuPrecio->actions())
        if (a->data().toInt() == 12) a->setChecked(true);
    // Setting the tick from code does not open or close the menu, so the closing handler is called
    // by hand to apply the new choice.
    w->PreciosCerrados();
    EXPECT_EQ(w->core().mArt.rowCount(), 0);
    EXPECT_EQ(w->modelo->columnCount(), Tfcol_Cenefa::NumColumnas + 2);
    // in the lists' order, by name
    EXPECT_EQ(w->modelo->headerData(Tfcol_Cenefa::NumColumnas, Qt::Horizontal).toString(), "P1: Mayoreo");
    // The newly ticked list takes P1 because Mayoreo sorts before Precio de lista, so the list
    // that was P1 moves to P2. A position therefore says nothing lasting about which list it is.
    EXPECT_EQ(w->modelo->headerData(Tfcol_Cenefa::NumColumnas + 1, Qt::Horizontal).toString(), "P2: Precio de lista");

    // the mode box (bit 32): unregistered mode, no prices, stored
    mensajes.clear();
    // The change of lists left the grid empty. A row is put back so that the emptying by the mode
    // switch below can be seen.
    w->core().AgregaArt(QStringLiteral("TOR0001"), 0, 1);
    w->chkNoRegistrados->setChecked(true);
    prueba::asienta();
    EXPECT_EQ(w->core().mArt.rowCount(), 0);
    // The price columns are hidden and not removed, so the column numbers stay the same in both
    // modes. The extra field takes the opposite turn and becomes visible.
    EXPECT_TRUE(w->Grid->isColumnHidden(Tfcol_Cenefa::NumColumnas));
    EXPECT_FALSE(w->Grid->isColumnHidden(Tfcol_Cenefa::cCampoExtra));
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::ArtSinRegistro), "S");
    ASSERT_FALSE(mensajes.isEmpty());
    EXPECT_TRUE(mensajes.last().contains(QString::fromUtf8("artículos no registrados")));
    // registered sources refuse
    mensajes.clear();
    // The handler is called directly, which shows that the refusal sits in the handler itself and
    // does not depend on the action being disabled.
    w->BuscarClick();
    EXPECT_EQ(mensajes, QStringList{MsgNoRegistrados});

    // an unregistered row typed in
    w->NuevoClick();
    prueba::asienta();
    ASSERT_EQ(w->core().mArt.rowCount(), 1);
    // `NuevoClick` leaves the current cell on the key of the new row. Its row number is reused
    // below to reach the other cells of the same row.
    const QModelIndex clave = w->Grid->currentIndex();
    EXPECT_EQ(clave.column(), Tfcol_Cenefa::cClave);
    EXPECT_TRUE(w->modelo->setData(clave, QStringLiteral("LIBRE-1")));
    EXPECT_TRUE(w->modelo->setData(w->modelo->index(clave.row(), Tfcol_Cenefa::cArticulo), QStringLiteral("Cosa libre")));
    EXPECT_TRUE(w->modelo->setData(w->modelo->index(clave.row(), Tfcol_Cenefa::cCampoExtra), QStringLiteral("Pasillo 3")));
    EXPECT_EQ(w->core().mArt.text(0, fClave), "LIBRE-1");
    EXPECT_EQ(w->core().mArt.text(0, fLocalizacion), "Pasillo 3");
    // An unregistered row has no article behind it, so its id is null and not zero. The extra
    // field typed in the grid is kept in `fLocalizacion`.
    EXPECT_TRUE(w->core().mArt.isNull(0, fID));
    // The transaction begun in the first step must still be open after scans, searches, list
    // changes and the mode switch. A commit or rollback by the window on that connection would
    // have ended another editor's work. The test then closes it itself.
    EXPECT_TRUE(main->c.fbUpdateTrans.active());
    main->c.TRollback();
}

TEST_F(Cenefa, PreciosQueSeTeclean) {
    // Stored before `abre`, as is the deletion of the price below, so the window opens with price
    // editing allowed and reads TOR0001 without a price.
    guarda(ajustes::ModificaPrecio, QStringLiteral("S"));
    // TOR0001 without a price in the list: its price may be typed; TOR0002's may not
    testenv::Sql bd(erp.empresa(QStringLiteral("FERREALAMO")));
    bd.exec(QStringLiteral("DELETE FROM PRECIOS_ARTICULOS WHERE PRECIO_EMPRESA_ID = 11 AND ARTICULO_ID = "
                           "(SELECT ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = 'TOR0001')"));
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    etiquetas::Etiquetas& et = w->core();
    et.AgregaArt(QStringLiteral("TOR0001"), 0, 1);
    et.AgregaArt(QStringLiteral("TOR0002"), 0, 1);
    const int col = Tfcol_Cenefa::NumColumnas;
    // The loop walks the rows as the grid shows them, and `tableRow` turns each into its row in
    // the table. The two numbers can differ, so `modelo` is addressed with `p` and `mArt` with
    // `fila`.
    for (int p = 0; p < w->modelo->rowCount(); ++p) {
        const int fila = w->modelo->tableRow(p);
        const bool sinPrecio = et.mArt.text(fila, fClave) == "TOR0001";
        const Currency antes = et.mArt.money(fila, et.campoPrecio(1));
        const Currency sn = et.mArt.money(fila, et.campoPrecioSN(1));
        EXPECT_EQ(et.precioEditable(fila, 1), sinPrecio);
        // The same write is tried on both rows and its result is left unchecked; what counts is
        // the table afterwards. TOR0001 goes to 12.50, while TOR0002 must still hold the price
        // read into `antes`.
        w->modelo->setData(w->modelo->index(p, col), QStringLiteral("12.50"));
        // a typed price goes to the label price; the discounted one stays
        EXPECT_EQ(et.mArt.money(fila, et.campoPrecio(1)), sinPrecio ? *Currency::fromString(u"12.50") : antes);
        EXPECT_EQ(et.mArt.money(fila, et.campoPrecioSN(1)), sn);
    }
}

TEST_F(Cenefa, PuertasDeLaPalabra) {
    // Each case gives a word and the gates it must open. Bit 2 opens the key box and the
    // collector, 4 the collector alone, 8 or 16 printing, 32 the mode action; bit 1 opens none of
    // these four. The gates add up, so 0x3F, which is 1+2+4+8+16+32, opens them all. A single bit
    // per case shows that no gate leans on another bit.
    struct Caso {
        quint32 palabra;
        bool clave, colectora, imprime, modo;
    } casos[] = {
        {0, false, false, false, false}, {1, false, false, false, false}, {2, true, true, false, false},
        {4, false, true, false, false},  {8, false, false, true, false},  {16, false, false, true, false},
        {32, false, false, false, true}, {0x3F, true, true, true, true},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.palabra);
        Tfcol_Cenefa* w = abre(k.palabra);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->eClave->isEnabled(), k.clave);
        EXPECT_EQ(w->aBuscar->isEnabled(), k.clave);
        EXPECT_EQ(w->aArticulos->isEnabled(), k.clave);
        EXPECT_EQ(w->aColectora->isEnabled(), k.colectora);
        EXPECT_EQ(w->puedeImprimir(), k.imprime);
        EXPECT_EQ(w->aImprimir->isEnabled(), k.imprime);
        // The mode gate hides its action, while the others leave theirs in view and disabled, so
        // this one is checked by visibility.
        EXPECT_EQ(w->aModo->isVisible(), k.modo);
        // never gated
        EXPECT_TRUE(w->aNuevo->isEnabled());
        EXPECT_TRUE(w->bExcel->isEnabled());
        EXPECT_TRUE(w->aImportar->isEnabled());
        EXPECT_TRUE(w->aExportar->isEnabled());
        EXPECT_TRUE(w->aActualizar->isEnabled());
        // The window is closed and given time to go before the next word is tried, so each case
        // looks at a window opened with its own word.
        w->close();
        prueba::asienta(80);
    }
}

TEST_F(Cenefa, ImportarDeUnLibro) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    const QString libro = datos.file(QStringLiteral("arts.xlsx"));
    sheet::Libro l(libro);
    // `Valor` takes row, then column, both counted from 1: (5, 2) is B5 and (5, 4) is D5. Row 5
    // holds a known key with 3 units and row 6 an unknown key with 1. Column C, the name, stays
    // empty.
    l.Valor(5, 2, QStringLiteral("TOR0001"));
    l.Valor(5, 4, 3.0);
    l.Valor(6, 2, QStringLiteral("NO-HAY"));
    l.Valor(6, 4, 1.0);
    l.Guarda();
    // Replaces the file chooser, so no native dialog opens. The title is checked here because
    // nothing else in the test shows it.
    w->pideArchivo = [&](const QString& titulo, const QString&) {
        EXPECT_EQ(titulo, "Importar de Excel");
        return libro;
    };
    alAbrir<TfImpExcel>([](TfImpExcel* d) {
        // With no column stored yet the dialog proposes A. The new letters match the workbook: B
        // for the key, C for the name, D for the units.
        EXPECT_EQ(d->eClave->text(), "A");
        d->eClave->setText(QStringLiteral("B"));
        d->eNombre->setText(QStringLiteral("C"));
        d->eUnidades->setText(QStringLiteral("D"));
        // Reading starts at row 5, which leaves out the empty rows 1 to 4. The message checked
        // below counts 2 rows, and would count differently if the start were ignored.
        d->sRenglon->setValue(5);
        d->chkGuardar->setChecked(true);
        captura(d, "impexcel.png");
        d->AceptarClick();
    });
    mensajes.clear();
    w->ImportarClick();
    prueba::asienta();
    EXPECT_EQ(claves(w), QStringList{"TOR0001"});
    // The 3.0 of the workbook becomes a count of 3 labels.
    EXPECT_EQ(w->core().mArt.integer(0, fCantidad), 3);
    ASSERT_FALSE(mensajes.isEmpty());
    EXPECT_TRUE(mensajes.last().startsWith(QString::fromUtf8("Se importó un artículo de 2 renglones")));
    // The rejected row goes to the clipboard as key, name and units divided by tabs. The name is
    // empty, which gives two tabs in a row, and 1.0 is written as 1.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("NO-HAY\t\t1")));
    // These settings are stored because `chkGuardar` was ticked in the dialog.
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::ImpExcelClaveStr), "B");
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::ImpExcelRenglon), "5");
}

TEST_F(Cenefa, AgregarArticulosDeUnaLinea) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    testenv::Sql bd(erp.empresa(QStringLiteral("FERREALAMO")));
    // The expected count comes straight from the table, apart from the window's own query, and
    // filters by line alone. That is why the dialog below unticks the price option.
    const qint64 linea = bd.entero(QStringLiteral("SELECT COUNT(*) FROM ARTICULOS WHERE LINEA_ARTICULO_ID = 311"));
    alAbrir<TfAddArticulos>([](TfAddArticulos* d) {
        d->chkPrecio->setChecked(false);
        d->chkLinea->setChecked(true);
        d->AceptarClick(); // no line chosen yet
        // The line is looked up by its id and not by its place in the box, so the test does not
        // depend on how the lines are sorted.
        d->cbLinea->setCurrentIndex(d->cbLinea->findData(311));
        captura(d, "addarticulos.png");
        d->AceptarClick();
    });
    mensajes.clear();
    w->ArticulosClick();
    prueba::asienta();
    EXPECT_EQ(w->core().mArt.rowCount(), linea);
    // The first message comes from accepting without a line, which leaves the dialog open for a
    // second try; the other reports the result. The size is asserted before indexing, since
    // reading past the end of the list would bring the whole run down.
    ASSERT_EQ(mensajes.size(), 2);
    EXPECT_EQ(mensajes[0], QString::fromUtf8("Debé seleccionar un línea."));
    EXPECT_EQ(mensajes[1], QString::fromUtf8("Se agregaron %1 artículos").arg(linea));
    // the choices were kept in the INI file
    ArchivoIni ini(fConfigProgData());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Inventarios"), QStringLiteral("linea"), 0), 311);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Inventarios"), QStringLiteral("RB_lineas"), false));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Inventarios"), QStringLiteral("Finicio"), QString()),
              QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
}

TEST_F(Cenefa, EntradaDeInventarioPorSemana) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    testenv::Sql bd(erp.empresa(QStringLiteral("FERREALAMO")));
    // an entry after the year's first Sunday, its week and its lines
    const QStringList doc = bd.filas(QStringLiteral(
        "SELECT FIRST 1 DOCTO_IN_ID, FECHA, FOLIO FROM DOCTOS_IN WHERE NATURALEZA_CONCEPTO = 'E' AND FECHA >= '2025-01-05' "
        "ORDER BY FECHA, DOCTO_IN_ID"));
    ASSERT_EQ(doc.size(), 1);
    // `filas` gives each record as one text with its fields divided by '|': here the id, the date
    // in ISO form and the folio.
    const QStringList partes = doc[0].split(QLatin1Char('|'));
    const QDate fecha = QDate::fromString(partes[1], Qt::ISODate);
    const QString folio = partes[2];
    int semana = 0;
    // Finds the position of the week holding the document, with both ends included, so an entry
    // dated on the first or last day of a week belongs to it. That position is then used as the
    // index of the week box, which relies on the box listing the weeks in the order of `Semanas`.
    const QList<Semana> semanas = Semanas(2025);
    for (int i = 0; i < semanas.size(); ++i)
        if (fecha >= semanas[i].inicio && fecha <= semanas[i].fin) semana = i;
    // Restricting the join to key role 401 keeps an article's keys of other roles out of the
    // expected list.
    const QStringList lineas = bd.filas(
        QStringLiteral("SELECT K.CLAVE_ARTICULO FROM DOCTOS_IN_DET D JOIN CLAVES_ARTICULOS K ON K.ARTICULO_ID = "
                       "D.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = 401 WHERE D.DOCTO_IN_ID = %1").arg(partes[0]));
    alAbrir<Tfcmp_buscacompraEti>([&](Tfcmp_buscacompraEti* d) {
        d->sAnio1->setValue(2025);
        d->cbSemana->setCurrentIndex(semana);
        d->Recarga();
        // searched by the folio as shown
        d->eBusca->setText(FolioCorto(folio));
        captura(d, "entradas.png");
        d->AceptarClick();
    });
    w->InventarioClick();
    prueba::asienta();
    QStringList esperadas;
    for (const QString& l : lineas)
        esperadas << l;
    // A document may carry the same article on several lines, while the list keeps one row per
    // article. The expected keys are therefore reduced to one of each, and sorted so that the
    // order of the lines does not matter.
    esperadas.removeDuplicates();
    esperadas.sort();
    EXPECT_EQ(claves(w), esperadas);
}

} // namespace

// "Imprimir" through the label program: the format chosen in the bar is stored, the rows file
// written and the program started with it.
TEST_F(Cenefa, ImprimirConElProgramaDeEtiquetas) {
    const QString bin = datos.path() + QStringLiteral("/bin");
    const QString exe = prueba_etiquetas::programaFalso(bin);
    const QString formatos = datos.path() + QStringLiteral("/btw/");
    QDir().mkpath(formatos);
    for (const char* f : {"Anaquel.btw", "Precio grande.btw"}) {
        QFile b(formatos + QString::fromLatin1(f));
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    }
    const QString texto = datos.path() + QStringLiteral("/ARTS_PRECIO.TXT");
    guarda(ajustes::Impresion, QStringLiteral("B"));
    guarda(ajustes::BarTenderExe, exe);
    guarda(ajustes::BarTenderText, texto);
    guarda(ajustes::CarpetaFormatos, formatos);
    // The setting holds the format's name without its extension, the same text the box shows.
    guarda(ajustes::Formato, QStringLiteral("Precio grande"));
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->aFormato->isVisible());
    EXPECT_EQ(w->cbFormato->currentText(), QStringLiteral("Precio grande"));
    ASSERT_NO_FATAL_FAILURE(tresFilas(w));
    // nothing ticked: said, and nothing written
    w->MarcaTodo(1);
    mensajes.clear();
    w->aImprimir->trigger();
    prueba::asienta();
    EXPECT_EQ(mensajes, QStringList{MsgSinSeleccion});
    EXPECT_FALSE(QFile::exists(texto));
    w->MarcaTodo(0);
    // Anaquel differs from the stored Precio grande, so the argument and the setting checked below
    // can only come from the choice made in the bar.
    w->cbFormato->setCurrentIndex(w->cbFormato->findText(QStringLiteral("Anaquel")));
    mensajes.clear();
    w->aImprimir->trigger();
    prueba::asienta();
    // With the label program there is no question before printing, unlike with the templates, so
    // not one message is expected.
    EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(u'\n').toStdString();
    // The program runs on its own after the click, so `llamadaFalsa` waits for its record to
    // appear. The first line of the record is the working folder, which must be the program's own;
    // the arguments follow in order.
    EXPECT_EQ(prueba_etiquetas::llamadaFalsa(bin),
              (QStringList{bin, QStringLiteral("/f=") + formatos + QStringLiteral("Anaquel.btw"), "/P", "/X"}));
    QFile f(texto);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), ArchivoBar(w->core()));
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::Formato), QStringLiteral("Anaquel"));
}

// A format file whose extension is in capitals is listed and handed to the label program as it is
// spelt.
TEST_F(Cenefa, FormatoConExtensionEnMayusculas) {
    const QString bin = datos.path() + QStringLiteral("/bin");
    const QString exe = prueba_etiquetas::programaFalso(bin);
    const QString formatos = datos.path() + QStringLiteral("/btw/");
    QDir().mkpath(formatos);
    QFile b(formatos + QStringLiteral("Chico.BTW"));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.close();
    guarda(ajustes::Impresion, QStringLiteral("B"));
    guarda(ajustes::BarTenderExe, exe);
    guarda(ajustes::BarTenderText, datos.path() + QStringLiteral("/ARTS_PRECIO.TXT"));
    guarda(ajustes::CarpetaFormatos, formatos);
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    ASSERT_NO_FATAL_FAILURE(tresFilas(w));
    // On a file system that tells capitals apart, a filter for the lower-case extension alone
    // would leave this box empty.
    ASSERT_EQ(w->cbFormato->count(), 1);
    // No format was stored in this test, so the one entry found has to be selected without help.
    EXPECT_EQ(w->cbFormato->currentText(), QStringLiteral("Chico"));
    mensajes.clear();
    w->aImprimir->trigger();
    prueba::asienta();
    EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(u'\n').toStdString();
    // The extension goes out as BTW. Rebuilding the path as the shown name plus a fixed lower-case
    // extension would name a file that does not exist where case matters.
    EXPECT_EQ(prueba_etiquetas::llamadaFalsa(bin),
              (QStringList{bin, QStringLiteral("/f=") + formatos + QStringLiteral("Chico.BTW"), "/P", "/X"}));
}

// With no price list chosen the built-in layout prints at once, the price empty; a template file
// naming the price still asks.
TEST_F(Cenefa, SinListaDePreciosLaFormaIntegradaNoPregunta) {
    // A stored 0 in the first position means that no list is chosen, which leaves `tIDPrecio`
    // empty.
    guarda(ajustes::listaprecios.numero(1), QStringLiteral("0"));
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->core().tIDPrecio.isEmpty());
    ASSERT_NO_FATAL_FAILURE(tresFilas(w));
    const QString carpeta = datos.path() + QStringLiteral("/Ostrevia/Formatos/");
    for (const char* forma : {"Integrada", "Precio"}) {
        SCOPED_TRACE(forma);
        // The name is wrapped in a QByteArray to compare its text; == between two `const char*`
        // would compare addresses.
        const bool archivo = QByteArray(forma) == "Precio";
        if (archivo) {
            QDir().mkpath(carpeta);
            ASSERT_TRUE(QFile::copy(QStringLiteral(KVO_SOURCE_DIR "/docs/formas/Precio.fr3"), carpeta + QStringLiteral("Precio.fr3")));
        }
        // The template is chosen by storing its name, so the dialog comes up with it selected and
        // `imprimeA` has only to press print.
        main->registro->Guarda(main->Usuario, QStringLiteral("EtiquetasOstrevia"), QStringLiteral("col_Cenefa"),
                               QStringLiteral("Forma"), QString::fromLatin1(forma));
        // Each template prints to a file of its own, so a file left by one round cannot satisfy
        // the check of the other.
        const QString pdf = datos.path() + QStringLiteral("/%1.pdf").arg(QString::fromLatin1(forma));
        imprimeA(w, pdf);
        QStringList esperados{QString::fromUtf8("¿Desea iniciar la impresión de las etiquetas?")};
        if (archivo) {
            // The template file brings a second message after the question, naming Memo3 as an
            // element that will not print. The built-in layout must bring the question alone and
            // leave a file with content.
            ASSERT_EQ(mensajes.size(), 2) << mensajes.join(u'\n').toStdString();
            EXPECT_TRUE(mensajes[1].startsWith(QString::fromUtf8("La forma tiene elementos que no se imprimirán: Memo3")))
                << mensajes[1].toStdString();
        } else {
            EXPECT_EQ(mensajes, esperados);
            EXPECT_TRUE(QFileInfo(pdf).size() > 0);
        }
    }
}

// An attribute the catalogue names in lower case ("marca" for the column MARCA) prints its values.
TEST_F(Cenefa, AtributoEnMinusculasImprimeSusValores) {
    testenv::Sql bd(erp.empresa(QStringLiteral("FERREALAMO")));
    // Only the name in the catalogue changes case; the column of LIBRES_ARTICULOS is still MARCA.
    // Done before `abre`, so the window reads the lower-case name.
    bd.exec(QStringLiteral("UPDATE ATRIBUTOS SET NOMBRE_COLUMNA = 'marca' WHERE ATRIBUTO_ID = 501"));
    const QString marca = bd.valor(QStringLiteral(
        "SELECT L.MARCA FROM LIBRES_ARTICULOS L JOIN CLAVES_ARTICULOS K ON K.ARTICULO_ID = L.ARTICULO_ID "
        "WHERE K.CLAVE_ARTICULO = 'TOR0001'"));
    // An empty value would make the last check pass whatever was printed, since every text
    // contains the empty text.
    ASSERT_FALSE(marca.isEmpty());
    guarda(ajustes::CampoPartEtiqueta.numero(1), QStringLiteral("501"));
    const QString carpeta = datos.path() + QStringLiteral("/Ostrevia/Formatos/");
    QDir().mkpath(carpeta);
    QFile ejemplo(QStringLiteral(KVO_SOURCE_DIR "/docs/formas/Precio.fr3"));
    ASSERT_TRUE(ejemplo.open(QIODevice::ReadOnly));
    QByteArray forma = ejemplo.readAll();
    // Swaps a fixed text of the sample for a field of the print rows. The field is called k plus
    // the attribute's name as catalogued, here kmarca, and &#34; is a double quote written inside
    // an XML attribute. If the sample no longer held that text the replacement would do nothing
    // and the brand would be missing from the PDF.
    forma.replace("Text=\"Precio $\"", "Text=\"[frxDBDataset.&#34;kmarca&#34;]\"");
    QFile f(carpeta + QStringLiteral("Marca.fr3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(forma);
    f.close();
    main->registro->Guarda(main->Usuario, QStringLiteral("EtiquetasOstrevia"), QStringLiteral("col_Cenefa"),
                           QStringLiteral("Forma"), QStringLiteral("Marca"));
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    ASSERT_NO_FATAL_FAILURE(tresFilas(w));
    const QString pdf = datos.path() + QStringLiteral("/marca.pdf");
    imprimeA(w, pdf);
    EXPECT_EQ(mensajes, QStringList{QString::fromUtf8("¿Desea iniciar la impresión de las etiquetas?")});
    QProcess texto;
    // `pdftotext` has to be installed on the machine; the "-" sends the text to standard output.
    // If it cannot start, the wait returns false and the test ends here.
    texto.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(texto.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(texto.readAllStandardOutput()).contains(marca)) << marca.toStdString();
}

// "Imprimir" through the templates: the question, the dialog with the template chosen, the preview
// and the print from there.
TEST_F(Cenefa, ImprimirConFormasDesdeLaVistaPrevia) {
    const QString carpeta = datos.path() + QStringLiteral("/Ostrevia/Formatos/");
    QDir().mkpath(carpeta);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVO_SOURCE_DIR "/docs/formas/Precio.fr3"), carpeta + QStringLiteral("Precio.fr3")));
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->aFormato->isVisible());
    ASSERT_NO_FATAL_FAILURE(tresFilas(w));
    // One article gets 2 labels and the other two keep 1 each, which makes the 4 print rows
    // expected below.
    w->core().mArt.set(0, fCantidad, 2);
    const QString pdf = datos.path() + QStringLiteral("/etiquetas.pdf");
    int paginas = -1, etiquetas = 0;
    bool impreso = false;
    // `trigger` does not return while the dialogs are open, so this timer drives them from inside
    // their event loops. It looks at the active modal window every 20 ms: first it prepares the
    // print dialog, then it finds the preview on top of it and prints from there.
    QTimer sondeo;
    sondeo.setInterval(20);
    QObject::connect(&sondeo, &QTimer::timeout, [&] {
        QWidget* m = QApplication::activeModalWidget();
        if (auto* p = qobject_cast<TfPreview*>(m)) {
            // Stopped before the click, so that no later tick finds the preview again and prints
            // twice. The page count is read first, while the preview is surely still there.
            sondeo.stop();
            paginas = p->Visor->paginas();
            p->bImprimir->click();
            impreso = true;
            return;
        }
        auto* d = qobject_cast<TfImprimirForma*>(m);
        // `ArchivoSalida` doubles as the mark that this dialog was already prepared. Without the
        // check each tick until the preview appears would choose the template and ask for the
        // preview again.
        if (!d || d->ArchivoSalida == pdf) return;
        etiquetas = d->Datos ? d->Datos->rowCount() : -1;
        d->ArchivoSalida = pdf;
        d->PageControl->setCurrentWidget(d->tsForma);
        d->lvFormas->setCurrentIndex(d->lvFormas->model()->index(0, 0));
        // The click waits for its own turn of the event loop, so this slot has returned before the
        // preview starts its modal loop and `sondeo` can go on ticking to find it.
        QTimer::singleShot(0, d, [d] { d->bPreview->click(); });
    });
    sondeo.start();
    mensajes.clear();
    w->aImprimir->trigger();
    prueba::asienta();
    sondeo.stop();
    EXPECT_EQ(mensajes, QStringList{QString::fromUtf8("¿Desea iniciar la impresión de las etiquetas?")});
    EXPECT_EQ(etiquetas, 4); // one print row per label
    EXPECT_EQ(paginas, 1);
    EXPECT_TRUE(impreso);
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    // The template picked in the dialog is remembered by name and without extension, which is the
    // form other tests store beforehand to preselect one.
    EXPECT_EQ(main->registro->Lee(main->Usuario, QStringLiteral("EtiquetasOstrevia"),
                                  QStringLiteral("col_Cenefa"), QStringLiteral("Forma")),
              QStringLiteral("Precio"));
    // answered No: no dialog
    respuesta = mb::IdNo;
    bool dialogo = false;
    // Looks for the print dialog 200 ms after the timer is set and dismisses it if it came, so
    // that a failure shows as a failed check and not as a run that hangs. The 300 given to
    // `asienta` outlasts that delay, so the look has happened before `dialogo` is tested.
    QTimer::singleShot(200, [&] {
        if (auto* d = qobject_cast<TfImprimirForma*>(QApplication::activeModalWidget())) {
            dialogo = true;
            d->reject();
        }
    });
    w->aImprimir->trigger();
    prueba::asienta(300);
    EXPECT_FALSE(dialogo);
}

TEST_F(Cenefa, ExportarALibro) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    ASSERT_NO_FATAL_FAILURE(tresFilas(w));
    QStringList abiertos;
    // Takes the place of opening the workbook in the desktop's program: it notes the path and
    // reports success.
    w->abreLibro = [&](const QString& a) {
        abiertos << a;
        return true;
    };
    // Answered No first: with nothing in `abiertos`, the export stopped at the question.
    respuesta = mb::IdNo;
    w->aExportar->trigger();
    prueba::asienta();
    EXPECT_TRUE(abiertos.isEmpty());
    respuesta = mb::IdYes;
    mensajes.clear();
    w->aExportar->trigger();
    prueba::asienta();
    EXPECT_EQ(mensajes, QStringList{QString::fromUtf8("¿Desea exportar la lista de artículos a Excel?")});
    ASSERT_EQ(abiertos.size(), 1);
    const sheet::Hoja h = sheet::LeeHoja(abiertos[0]);
    EXPECT_EQ(h.nombre, QStringLiteral("Cenefa"));
    EXPECT_EQ(h.celda(1, 1).texto, QStringLiteral("Cenefa - ") + Date2Str(QDate::currentDate()));
    // the grid's visible columns: the discount and the extra field are hidden
    QStringList titulos;
    for (int c = 1; c <= h.ultimaColumna; ++c) titulos << h.celda(2, c).texto;
    EXPECT_EQ(titulos, (QStringList{"Imprimir", "Clave", QString::fromUtf8("Artículo"), "Etiquetas", "Puntos",
                                    w->modelo->headerData(Tfcol_Cenefa::NumColumnas, Qt::Horizontal).toString()}));
    // Row 1 is the title, row 2 the headings and rows 3 to 5 the three articles.
    EXPECT_EQ(h.ultimaFila, 5);
    QFile::remove(abiertos[0]);
    // a workbook that cannot be opened is an error of the export
    w->abreLibro = [](const QString&) { return false; };
    mensajes.clear();
    w->aExportar->trigger();
    prueba::asienta();
    // The question comes first and the error second. The error names the workbook, so the user can
    // look for the file that was written but could not be opened; the test removes it itself.
    ASSERT_EQ(mensajes.size(), 2);
    EXPECT_TRUE(mensajes[1].startsWith(QString::fromUtf8("Ocurrió un error al exportar: "))) << mensajes[1].toStdString();
    EXPECT_TRUE(mensajes[1].contains(w->ultimoLibro));
    QFile::remove(w->ultimoLibro);
}

// The bar's "Imprimir" clicked with the mouse, as a user does, asks its question.
TEST_F(Cenefa, ImprimirConElRatonPregunta) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    ASSERT_NO_FATAL_FAILURE(tresFilas(w));
    // wide enough for the whole bar, as on a usual screen
    w->window()->resize(1400, 700);
    w->resize(1300, 600);
    prueba::asienta();
    // `widgetForAction` gives the button the bar made for the action. It must be visible, since a
    // button moved to the overflow could not take the click.
    QWidget* boton = w->barra->widgetForAction(w->aImprimir);
    ASSERT_NE(boton, nullptr);
    EXPECT_TRUE(boton->isVisible());
    // Answering No ends the printing at the question, so no dialog is left waiting for an answer.
    respuesta = mb::IdNo;
    mensajes.clear();
    QTest::mouseClick(boton, Qt::LeftButton);
    prueba::asienta();
    EXPECT_EQ(mensajes, QStringList{QString::fromUtf8("¿Desea iniciar la impresión de las etiquetas?")});
}

// Waits for the next popup menu and picks `texto` in it with the mouse; any other popup is closed.
// What the menu offered goes to `vistos`.
void eligeEnMenu(const QString& texto, std::shared_ptr<QStringList> vistos) {
    // Must be called before the click that opens the menu, because a menu may hold up that click
    // until it closes. The zero timer then runs inside the menu's own loop. `vistos` is shared, so
    // it stays valid even if the timer fires after the caller has returned.
    QTimer::singleShot(0, [texto, vistos] {
        // Up to 100 tries with a pause of 10 between them. If no menu comes, the function ends in
        // silence and `vistos` stays empty, so a caller that needs the menu has to check it.
        for (int i = 0; i < 100; ++i) {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                QAction* elegida = nullptr;
                for (QAction* a : m->actions()) {
                    *vistos << a->text();
                    // An empty `texto` matches nothing, which turns the call into "close whatever
                    // menu appears".
                    if (!texto.isEmpty() && a->text() == texto) elegida = a;
                }
                if (elegida)
                    QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(elegida).center());
                else
                    m->close();
                return;
            }
            prueba::asienta(10);
        }
    });
}

// Every button of the bar answers a mouse click at the place it shows, whatever the window's width:
// on a narrow window through the bar's overflow, on one widened after it opened narrow directly.
TEST_F(Cenefa, LaBarraRespondeAlRatonEnCualquierAncho) {
    struct Caso {
        const char* nombre;
        int ancho;         // the main window's width when the label window opens
        int anchoDespues;  // and afterwards
        bool excel;        // "Excel" → "Exportar", else "Imprimir"
        const char* pregunta;
    };
    const Caso casos[] = {
        {"angosta, Excel", 760, 760, true, "¿Desea exportar la lista de artículos a Excel?"},
        {"angosta, Imprimir", 700, 700, false, "¿Desea iniciar la impresión de las etiquetas?"},
        {"ensanchada, Excel", 760, 1400, true, "¿Desea exportar la lista de artículos a Excel?"},
        {"ensanchada, Imprimir", 760, 1400, false, "¿Desea iniciar la impresión de las etiquetas?"},
        {"angostada, Excel", 1400, 760, true, "¿Desea exportar la lista de artículos a Excel?"},
    };
    respuesta = mb::IdNo;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        main->resize(c.ancho, 600);
        prueba::asienta();
        Tfcol_Cenefa* w = abre(0x3F);
        ASSERT_NE(w, nullptr);
        // The width changes with the label window already open, so the bar has to lay itself out
        // again. In the cases where both widths are equal this changes nothing.
        main->resize(c.anchoDespues, 600);
        QWidget* boton = c.excel ? static_cast<QWidget*>(w->bExcel) : w->barra->widgetForAction(w->aImprimir);
        ASSERT_NE(boton, nullptr);
        // Qt gives this name to the button a tool bar shows when its contents do not fit.
        auto* extension = w->barra->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(extension, nullptr);
        // The final width decides, not the first one: 700 and 760 overflow, 1400 does not. The
        // case that goes from 1400 to 760 must therefore end in the overflow, and those from 760
        // to 1400 out of it.
        const bool desborda = c.anchoDespues < 1000;
        EXPECT_TRUE(prueba::asientaHasta([&] { return extension->isVisible() == desborda; }));
        if (desborda) {
            EXPECT_FALSE(boton->isVisible()) << "the button should have been in the overflow";
            auto otro = std::make_shared<QStringList>();
            // If the overflow button raises a menu, it is closed without picking anything, so that
            // it cannot swallow the click meant for `boton`.
            eligeEnMenu(QString(), otro);
            EXPECT_TRUE(prueba::clicEnSuLugar(extension));
        }
        // The overflow takes a moment to unfold. Clicking earlier would aim at a place where the
        // button is not yet shown.
        ASSERT_TRUE(prueba::asientaHasta([&] { return boton->isVisible(); }));
        mensajes.clear();
        auto vistos = std::make_shared<QStringList>();
        // "Excel" opens a menu, so the pick is prepared before the click; "Imprimir" asks its
        // question directly.
        if (c.excel) eligeEnMenu(QStringLiteral("Exportar"), vistos);
        EXPECT_TRUE(prueba::clicEnSuLugar(boton));
        prueba::asienta(300);
        EXPECT_EQ(mensajes, QStringList{QString::fromUtf8(c.pregunta)});
        if (c.excel) {
            EXPECT_EQ(*vistos, (QStringList{"Importar", "Exportar"}));
        }
        w->close();
        prueba::asienta();
    }
}

namespace {

// The price of list `lista` of the first row, as the window read it.
Currency precioDe(Tfcol_Cenefa* w, int lista) {
    // `lista` is the position among the lists in use, from 1. The grid needs at least one row,
    // since row 0 is read without a check.
    return w->core().mArt.money(0, w->core().campoPrecio(lista));
}

// A key scanned into the key box.
void escanea(Tfcol_Cenefa* w, const QString& clave) {
    w->eClave->setFocus();
    w->eClave->selectAll();
    prueba::escribe(w->eClave, clave);
    prueba::tecla(w->eClave, Qt::Key_Return);
    prueba::asienta();
}

// "Precio" opened with the mouse and `lista` clicked in it.
void clicEnLista(Tfcol_Cenefa* w, const QString& lista) {
    // The pick is armed first and the click comes after, as `eligeEnMenu` requires. The last check
    // tells a menu that never opened, or lacks the list, from a click that had no effect.
    auto vistos = std::make_shared<QStringList>();
    eligeEnMenu(lista, vistos);
    ASSERT_TRUE(prueba::clicEnSuLugar(w->cbPrecio));
    prueba::asienta();
    ASSERT_TRUE(vistos->contains(lista)) << vistos->join(u',').toStdString();
}

} // namespace

// A list clicked in "Precio" is the list the grid and "Imprimir" use at once, without another look
// at the menu.
TEST_F(Cenefa, LaListaClicadaEsLaQueSeImprime) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    escanea(w, QStringLiteral("TOR0001"));
    // Kept while Precio de lista is still position 1. After Mayoreo is added it moves to position
    // 2, where the same amount is looked for.
    const Currency deLista = precioDe(w, 1);
    ASSERT_NO_FATAL_FAILURE(clicEnLista(w, QStringLiteral("Mayoreo")));
    EXPECT_EQ(w->cbPrecio->text(), QStringLiteral("Mayoreo, Precio de lista"));
    ASSERT_EQ(w->modelo->columnCount(), Tfcol_Cenefa::NumColumnas + 2);
    EXPECT_EQ(w->modelo->headerData(Tfcol_Cenefa::NumColumnas, Qt::Horizontal).toString(), "P1: Mayoreo");
    // Changing the lists emptied the grid, so the key is scanned again to read the prices of both.
    escanea(w, QStringLiteral("TOR0001"));
    ASSERT_EQ(w->core().mArt.rowCount(), 1);
    const Currency mayoreo = precioDe(w, 1);
    EXPECT_NE(mayoreo, deLista);
    EXPECT_EQ(precioDe(w, 2), deLista);
    // The built-in layout is stored as the choice, so the test needs no template file.
    main->registro->Guarda(main->Usuario, QStringLiteral("EtiquetasOstrevia"), QStringLiteral("col_Cenefa"),
                           QStringLiteral("Forma"), QStringLiteral("Integrada"));
    imprimeA(w, datos.path() + QStringLiteral("/lista.pdf"));
    EXPECT_TRUE(QFileInfo(datos.path() + QStringLiteral("/lista.pdf")).size() > 0);
    ASSERT_GE(w->core().mArtImp.rowCount(), 1);
    // The print rows take `precio` from position 1, which is now Mayoreo. As it was shown above to
    // differ from the old price, a print still using the former list would be noticed.
    EXPECT_EQ(w->core().mArtImp.money(0, w->core().mArtImp.fieldIndex(u"precio")), mayoreo);
    // the list unticked the same way goes too
    ASSERT_NO_FATAL_FAILURE(clicEnLista(w, QStringLiteral("Mayoreo")));
    EXPECT_EQ(w->cbPrecio->text(), QStringLiteral("Precio de lista"));
    EXPECT_EQ(w->modelo->columnCount(), Tfcol_Cenefa::NumColumnas + 1);
}

// With the label program, "Imprimir" clicked while a count is being typed writes the typed count.
TEST_F(Cenefa, LaCantidadQueSeTecleaLlegaAlProgramaDeEtiquetas) {
    const QString bin = datos.path() + QStringLiteral("/bin");
    const QString exe = prueba_etiquetas::programaFalso(bin);
    const QString formatos = datos.path() + QStringLiteral("/btw/");
    QDir().mkpath(formatos);
    QFile b(formatos + QStringLiteral("Anaquel.btw"));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.close();
    const QString texto = datos.path() + QStringLiteral("/ARTS_PRECIO.TXT");
    guarda(ajustes::Impresion, QStringLiteral("B"));
    guarda(ajustes::BarTenderExe, exe);
    guarda(ajustes::BarTenderText, texto);
    guarda(ajustes::CarpetaFormatos, formatos);
    guarda(ajustes::Formato, QStringLiteral("Anaquel"));
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    // Wide enough for "Imprimir" to be on the bar itself. It has to be clicked directly, with the
    // cell still open.
    w->window()->resize(1400, 700);
    w->resize(1300, 600);
    escanea(w, QStringLiteral("TOR0001"));
    ASSERT_EQ(w->core().mArt.rowCount(), 1);
    const QModelIndex celda = w->modelo->index(0, Tfcol_Cenefa::cEtiquetas);
    w->Grid->setFocus();
    QTest::mouseClick(w->Grid->viewport(), Qt::LeftButton, {}, w->Grid->visualRect(celda).center());
    QTest::mouseDClick(w->Grid->viewport(), Qt::LeftButton, {}, w->Grid->visualRect(celda).center());
    prueba::asienta();
    ASSERT_NE(w->Grid->indexWidget(celda), nullptr); // the cell is open
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    // Ctrl+A selects the count already in the cell, so that the 7 replaces it; otherwise the digit
    // would be added to the old one.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    prueba::escribe(editor, QStringLiteral("7"));
    QWidget* boton = w->barra->widgetForAction(w->aImprimir);
    ASSERT_NE(boton, nullptr);
    ASSERT_TRUE(boton->isVisible());
    mensajes.clear();
    // A real click and not `trigger`, because the typed 7 is still in the cell's editor. It has to
    // reach the table before the rows file is written.
    QTest::mouseClick(boton, Qt::LeftButton);
    prueba::asienta();
    EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(u'\n').toStdString();
    // Waits for the program's record before the rows file is read, and fails here if the program
    // was not started.
    ASSERT_FALSE(prueba_etiquetas::llamadaFalsa(bin).isEmpty());
    QFile f(texto);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("TOR0001,7,"));
    EXPECT_EQ(w->core().mArt.int64(0, fCantidad), 7);
}

// A change of lists whose read fails (a catalogue column renamed) leaves the lists in use: their
// ticks, the button's text, the grid's columns, and the next scan's price.
TEST_F(Cenefa, UnCambioDeListasQueFallaDejaLasListasEnUso) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    escanea(w, QStringLiteral("TOR0001"));
    const Currency deLista = precioDe(w, 1);
    testenv::Sql bd(erp.empresa(QStringLiteral("FERREALAMO")));
    // Renaming the column makes any statement that names NOMBRE_COLUMNA fail. It is done after the
    // first scan, so the window is already working with good data when the read breaks.
    bd.ddl(QStringLiteral("ALTER TABLE ATRIBUTOS ALTER COLUMN NOMBRE_COLUMNA TO NOMBRE_COL"));
    mensajes.clear();
    // The click ticks Mayoreo before the read fails, so the tick itself has to be taken back, not
    // just the grid left alone.
    ASSERT_NO_FATAL_FAILURE(clicEnLista(w, QStringLiteral("Mayoreo")));
    ASSERT_EQ(mensajes.size(), 1) << mensajes.join(u'\n').toStdString();
    EXPECT_TRUE(mensajes[0].contains(QStringLiteral("NOMBRE_COLUMNA"))) << mensajes[0].toStdString();
    QStringList marcadas;
    for (QAction* a : w->menuPrecio->actions())
        if (a->isChecked()) marcadas << a->text();
    EXPECT_EQ(marcadas, QStringList{QStringLiteral("Precio de lista")});
    EXPECT_EQ(w->cbPrecio->text(), QStringLiteral("Precio de lista"));
    ASSERT_EQ(w->modelo->columnCount(), Tfcol_Cenefa::NumColumnas + 1);
    EXPECT_EQ(w->modelo->headerData(Tfcol_Cenefa::NumColumnas, Qt::Horizontal).toString(), "P1: Precio de lista");
    // Emptied so that the scan adds a new row and reads its price again; the old row would still
    // hold the price from before the failure.
    w->core().Limpia();
    mensajes.clear();
    escanea(w, QStringLiteral("TOR0001"));
    // The column is still renamed at this point, so a scan without messages shows that the window
    // works on with the lists and fields it had, without repeating the failed read.
    EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(u'\n').toStdString();
    ASSERT_EQ(w->core().mArt.rowCount(), 1);
    EXPECT_EQ(precioDe(w, 1), deLista);
}
