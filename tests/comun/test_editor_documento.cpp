/*
 * Exercises the shared behaviour of EditorDocumento through EditorPrueba, a small editor with an
 * in-memory catalogue, and SelectorPrueba, an article picker without a window of its own. Keys
 * sent to the grid open and commit cells; the edit hook records each commit and passes keys to
 * capturaClave, which comes back through the overrides to look up and add the article. The fixture
 * installs the picker and a message handler that notes each text and answers it, and it must
 * remove both before it dies. Tests call asienta before checking what is not done inside the event
 * itself.
 */
#include "comun/editor_documento.h"

#include "comun/mensajes.h"
#include "support/app_prueba.h"

#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace {

using mt::Field;
using mt::Type;
using prueba::asienta;
using prueba::escribe;
using prueba::tecla;

// A small editor on the shared mechanism: a key cell that looks its article up in a fixed
// catalogue, a quantity cell, the search box and the totals.
class EditorPrueba : public EditorDocumento {
public:
    // Positions in the field list given to creaLineas; the two must keep the same order.
    enum Campo { fID_Articulo, fClave, fNombre, fCantidad };
    // Positions in the list given to setColumns. They differ from the fields, since the article's
    // ID has no column: cClave is 0 while fClave is 1.
    enum Columna { cClave, cNombre, cCantidad };

    // One commit as the edit hook received it: the table row, the column, the raw text and the key
    // that ended the edit.
    struct Celda {
        int row;
        int columna;
        QString texto;
        int tecla;
    };

    // With enterPropio the grid gets no columns for the shared Enter handling; the delegate opens
    // cells by value and calls enterPosteado instead.
    explicit EditorPrueba(bool enterPropio = false) {
        creaLineas({Field{QStringLiteral("ID_Articulo"), Type::Integer},
                    Field{QStringLiteral("Clave"), Type::Text, 20},
                    Field{QStringLiteral("Nombre"), Type::Text, 60},
                    Field{QStringLiteral("Cantidad"), Type::Double}},
                   {fID_Articulo, fCantidad, cClave, cCantidad}, true);
        FieldIndex = fNombre;
        mt::Column clave{QStringLiteral("Clave"), QStringLiteral("Clave"), 100, {}, {}};
        clave.editable = true;
        mt::Column cantidad{QStringLiteral("Cantidad"), QStringLiteral("Cantidad"), 80, {}, {}};
        cantidad.editable = true;
        Modelo->setColumns(
            {clave, {QStringLiteral("Nombre"), QStringLiteral("Artículo"), 200, {}, {}}, cantidad});
        Modelo->setEditHook([this](int row, int columna, const QVariant& v, int role) {
            // Only a real edit is taken; other roles are declined, so they leave no entry in
            // celdas.
            if (role != Qt::EditRole) return false;
            // Noted before acting, so that celdas also holds the commits whose article is then
            // refused.
            celdas.push_back({row, columna, v.toString(), Delegado->teclaFin});
            // Cleared once read, or a later commit made without a key would seem to end with the
            // old one.
            Delegado->teclaFin = 0;
            if (columna == cClave) {
                capturaClave(row, v.toString());
            } else if (columna == cCantidad) {
                mDetalle->set(row, fCantidad, v.toString().toDouble());
            }
            return true;
        });
        auto* raiz = new QVBoxLayout(this);
        raiz->addWidget(creaRejilla(this, enterPropio ? QList<int>{} : QList<int>{cClave, cCantidad}));
        Busca = new QLineEdit(this);
        lbPartidas = new QLabel(this);
        raiz->addWidget(Busca);
        raiz->addWidget(lbPartidas);
        connect(Busca, &QLineEdit::textChanged, this, [this](const QString& t) { buscaEnLineas(Busca, t); });
        // Without this the grid's keys would not reach the eventFilter below, and Enter would not
        // go to enterEnLinea.
        Grid->installEventFilter(this);
        if (enterPropio) {
            Delegado->apertura = DelegadoCaptura::Apertura::Valor;
            // Keeps the column of each call, so a test can tell that the step ran, and for which
            // cell.
            Delegado->enterPosteado = [this](int columna) { postEnter << columna; };
        }
        resize(500, 300);
    }

    // On the current line when it has no article yet, else on a new one.
    bool AgregaArt(int ID, double Cantidad, const QString&, const QString&) override {
        // A refused article is announced, while an ID of zero or less returns false in silence. In
        // both cases no line is touched.
        if (ID <= 0 || rechazados.contains(ID)) {
            if (ID > 0) MsgBox(QStringLiteral("rechazado"));
            return false;
        }
        int row = filaActual();
        // A line that already has an article is not overwritten: only a current line still without
        // one is filled, and otherwise a new one is appended.
        if (row < 0 || !mDetalle->isNull(row, fID_Articulo)) row = mDetalle->append();
        mDetalle->set(row, fID_Articulo, ID);
        mDetalle->set(row, fClave, QStringLiteral("K%1").arg(ID));
        mDetalle->set(row, fNombre, nombres.value(ID));
        mDetalle->set(row, fCantidad, Cantidad);
        agregados << ID;
        return true;
    }
    // Turning it off only locks the grid; entraEdicion is called just when turning on, each time,
    // which is how a test edits again after a save.
    void Modificar(bool on) {
        rejillaEditable(on);
        if (on) entraEdicion();
    }
    // Returns the row of a new line with no article, the state of a line the user has just begun.
    int lineaVacia() { return mDetalle->append(); }
    bool abre() { return abreSelector(); }
    bool preguntaria() const { return preguntaAlCerrar(); }
    void ponActual(int row, int columna) { enfocaCelda(row, columna); }
    void captura(int row, const QString& texto) { capturaClave(row, texto); }

    // Keys are in capitals because articuloDeClave trims and capitalises the text before
    // searching: " tor1" finds TOR1, article 1.
    std::map<QString, int> catalogo{{QStringLiteral("TOR1"), 1}, {QStringLiteral("CLAVO"), 2}};
    QMap<int, QString> nombres{{1, QStringLiteral("TORNILLO")}, {2, QStringLiteral("CLAVO")}};
    bool sinPregunta = false;
    bool sinAlmacen = false;
    QList<int> rechazados;
    QLineEdit* Busca;
    std::vector<Celda> celdas;
    QList<int> agregados;
    QList<int> aceptadas; // rows whose quantity Enter accepted
    QList<int> postEnter; // columns of the Enter posted by the delegate itself

protected:
    bool cierraSinPregunta() const override { return sinPregunta; }
    // Says whether there is a warehouse to capture into; the message is given here, so the caller
    // needs only the answer.
    bool almacenCaptura() override {
        if (sinAlmacen) MsgBox(QStringLiteral("sin almacén"));
        return !sinAlmacen;
    }
    // Returns 0 for an unknown key, after telling the user. AgregaArt refuses 0 without a second
    // message.
    int articuloDeClave(const QString& texto) override {
        const auto it = catalogo.find(texto.trimmed().toUpper());
        if (it != catalogo.end()) return it->second;
        MsgBox(QStringLiteral("no existe"));
        return 0;
    }
    void cantidadAceptada(int row) override { aceptadas << row; }
    void closeEvent(QCloseEvent* e) override {
        // The order matters: confirmaCierre shows the question, so it is reached only when
        // preguntaAlCerrar says one is due. Ignoring the event is what keeps the window open and
        // makes close() return false.
        if (preguntaAlCerrar() && !confirmaCierre()) {
            e->ignore();
            return;
        }
        EditorDocumento::closeEvent(e);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        // Only while no cell editor is open; with one open, the key goes on to the base class.
        if (o == Grid && e->type() == QEvent::KeyPress && !Delegado->editorAbierto) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter) {
                if (enEdicion()) enterEnLinea();
                // Enter is consumed even outside edit mode, where it does nothing, so the grid
                // never acts on it by itself.
                return true;
            }
        }
        return EditorDocumento::eventFilter(o, e);
    }
};

// The picker as the editors see it, without the article list behind it.
class SelectorPrueba : public SelectorArticulos {
public:
    // Counts the failed attempts too. When it fails it returns before storing anything, so no
    // editor is left as served and no callback is kept.
    bool abrePara(TMForm* editor, tProcAddArt agrega) override {
        ++aperturas;
        if (!abre) return false;
        servido = editor;
        callback = std::move(agrega);
        return true;
    }
    TMForm* atendido() const override { return servido.data(); }
    void olvida(const TMForm* editor) override {
        // Only the editor being served can clear the picker; a call from another must not take it
        // away from its owner.
        if (servido != editor) return;
        servido = nullptr;
        callback = nullptr;
    }
    // The picker closes: it shows its editor again and serves nobody.
    void cierra() {
        // Checked because the editor may have been destroyed in the meantime; then there is no
        // window to show. With nobody served the whole call changes nothing, so tests may call it
        // freely.
        if (servido) servido->show();
        servido = nullptr;
        callback = nullptr;
    }

    bool abre = true;
    int aperturas = 0;
    // A QPointer, which turns null by itself when the form is destroyed.
    QPointer<TMForm> servido;
    tProcAddArt callback;
};

class EditorDocumentoTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget, so this runs ahead of every test of
    // the suite.
    static void SetUpTestSuite() { appPrueba(); }
    void SetUp() override {
        setSelectorArticulos(&selector);
        // Stands in for the message boxes: the text is noted and respuesta is returned at once, so
        // no test waits for a user. It is read at each message, so a test can change its answer
        // midway.
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m.texto;
            return respuesta;
        });
    }
    // The handler captures this fixture and the picker is one of its members, so both are unhooked
    // before the fixture is destroyed.
    void TearDown() override {
        setManejadorMensajes({});
        setSelectorArticulos(nullptr);
    }

    SelectorPrueba selector;
    QStringList mensajes;
    int respuesta = mb::IdYes;
};

TEST_F(EditorDocumentoTest, TheClosingQuestionComesOnlyForAnEditNotStored) {
    enum Cierre { Usuario, Salir, Forzado };
    struct Caso {
        const char* nombre;
        bool edita;
        bool guarda;
        bool reEdita; // edit mode entered again after the save
        bool picker;  // the picker is open for the window
        bool propia;  // the editor's own rule lets it close
        Cierre cierre;
        bool pregunta;
    };
    // The picker silences the question when the user closes the window but not when the program
    // ends in the orderly way, and a forced end does not ask even with edits pending.
    const Caso casos[] = {
        {"nothing edited", false, false, false, false, false, Usuario, false},
        {"edited", true, false, false, false, false, Usuario, true},
        {"edited and stored", true, true, false, false, false, Usuario, false},
        {"edited again after the save", true, true, true, false, false, Usuario, true},
        {"picker open for it", true, false, false, true, false, Usuario, false},
        {"picker open, program closes", true, false, false, true, false, Salir, true},
        {"program ends by force", true, false, false, false, false, Forzado, false},
        {"the editor's own rule", true, false, false, false, true, Usuario, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Both answers are tried in every case: where no question is due, the answer must make no
        // difference.
        for (const int answer : {mb::IdNo, mb::IdYes}) {
            EditorPrueba ed;
            ed.show();
            if (c.edita) ed.Modificar(true);
            // Set after edit mode is entered and before it is entered again, the order of a real
            // save. The "edited again" case checks that the second entry brings the question back.
            if (c.guarda) ed.Guardado = true;
            if (c.reEdita) ed.Modificar(true);
            ed.sinPregunta = c.propia;
            if (c.picker) {
                ASSERT_TRUE(ed.abre());
            }
            mensajes.clear();
            respuesta = answer;
            const bool cerrada = c.cierre == Usuario ? ed.close()
                                 : c.cierre == Salir ? ed.cierraParaSalir(TMForm::Salida::Pregunta)
                                                     : ed.cierraParaSalir(TMForm::Salida::Forzada);
            // The count also catches a question asked twice in one close.
            EXPECT_EQ(mensajes.size(), c.pregunta ? 1 : 0);
            if (c.pregunta) {
                EXPECT_EQ(mensajes.value(0), EditorDocumento::TextoCancelarEdicion);
            }
            // "No" keeps the window open and shown
            const bool quedaAbierta = c.pregunta && answer == mb::IdNo;
            // For "edited", No leaves the window open and close() returns false, while Yes closes
            // it. Without a question it closes with either answer.
            EXPECT_EQ(cerrada, !quedaAbierta);
            if (quedaAbierta) {
                EXPECT_TRUE(ed.isVisible());
            }
            // The picker outlives the editor of each pass, so it is released here; otherwise the
            // next one could find it still serving.
            selector.cierra();
        }
    }
}

TEST_F(EditorDocumentoTest, ThePickerServesTheHiddenEditorUntilItCloses) {
    EditorPrueba ed;
    ed.show();
    ed.Modificar(true);
    // ASSERT, because the rest depends on the callback the picker receives here.
    ASSERT_TRUE(ed.abre());
    EXPECT_FALSE(ed.isVisible());
    EXPECT_TRUE(ed.banderaArt);
    EXPECT_TRUE(ed.pickerAbierto());
    ASSERT_TRUE(selector.callback);
    // Plays the part of the user choosing article 2 in the picker, and the line must be added
    // while the editor is hidden.
    EXPECT_TRUE(selector.callback(2, 1, QString(), QString()));
    EXPECT_EQ(ed.agregados, QList<int>{2});
    EXPECT_EQ(ed.lineasConArticulo(), 1);

    // closed: the window is back and the picker counts no more, though it was opened once
    selector.cierra();
    EXPECT_TRUE(ed.isVisible());
    // banderaArt only tells that the picker was opened at some time and stays true after it
    // closes, whereas pickerAbierto tells whether it is serving now. The closing question has to
    // follow the second.
    EXPECT_TRUE(ed.banderaArt);
    EXPECT_FALSE(ed.pickerAbierto());
    // and the closing question is back for the lines added
    respuesta = mb::IdNo;
    // With the picker open this close would have gone through unasked, as the table above shows.
    EXPECT_FALSE(ed.close());
    EXPECT_EQ(mensajes, QStringList{EditorDocumento::TextoCancelarEdicion});
}

TEST_F(EditorDocumentoTest, APickerThatDoesNotOpenGivesTheWindowBack) {
    selector.abre = false;
    EditorPrueba ed;
    ed.show();
    // The attempt reaches the picker once and fails there; the window must then be visible, with
    // banderaArt still false.
    EXPECT_FALSE(ed.abre());
    EXPECT_EQ(selector.aperturas, 1);
    EXPECT_TRUE(ed.isVisible());
    EXPECT_FALSE(ed.banderaArt);
    EXPECT_FALSE(ed.pickerAbierto());
}

TEST_F(EditorDocumentoTest, OneEditorAtATimeBehindThePicker) {
    // On the heap, so that it can be destroyed halfway through the test while the picker lives on.
    auto primero = std::make_unique<EditorPrueba>();
    EditorPrueba segundo;
    // Each starts at the opposite of what is expected, so the checks fail if the lambda does not
    // get as far as setting them.
    bool segundoAbrio = true, sirveAlPrimero = false, segundoVisible = false;
    QStringList vistos;
    // ShowModal does not return until the window ends, so the steps are queued first and run from
    // within its event loop.
    QTimer::singleShot(0, primero.get(), [&] {
        ASSERT_TRUE(primero->abre());
        segundo.show();
        segundoAbrio = segundo.abre();
        // Copied at this point, so that messages that come later do not mix with the one for the
        // refused opening.
        vistos = mensajes;
        sirveAlPrimero = selector.servido == primero.get() && primero->pickerAbierto();
        segundoVisible = segundo.isVisible();
        selector.cierra();
        // Ends the modal run, after the picker has let the editor go; only then does ShowModal
        // return and the checks begin.
        primero->Termina(0);
    });
    primero->ShowModal();
    EXPECT_FALSE(segundoAbrio);
    EXPECT_EQ(vistos, QStringList{TextoSelectorEnUso});
    EXPECT_TRUE(sirveAlPrimero);
    EXPECT_TRUE(segundoVisible);
    // Still one: the second editor was turned away before the picker was asked to open.
    EXPECT_EQ(selector.aperturas, 1);

    // once the first run is over, the second may have it
    mensajes.clear();
    EXPECT_TRUE(segundo.abre());
    EXPECT_TRUE(mensajes.isEmpty());

    // an editor that goes is forgotten by the picker: nothing more is handed to it
    selector.cierra();
    ASSERT_TRUE(primero->abre());
    // A copy, because the picker drops its own when the editor is forgotten. With the copy the
    // test can still call after the editor is gone.
    tProcAddArt callback = selector.callback;
    primero.reset();
    EXPECT_EQ(selector.atendido(), nullptr);
    // The callback itself has to notice that its editor no longer exists and answer false, instead
    // of reaching into a destroyed window.
    EXPECT_FALSE(callback(1, 1, QString(), QString()));
}

TEST_F(EditorDocumentoTest, CellKeysReachTheWindowWithTheKeyThatEndedThem) {
    struct Caso {
        const char* nombre;
        int fin;      // the key that ends the edit
        int esperada; // as teclaFin tells it
    };
    // Both Enter keys are told as Key_Return, so a window need not compare against two; Tab keeps
    // its own value.
    const Caso casos[] = {{"Enter", Qt::Key_Return, Qt::Key_Return},
                          {"keypad Enter", Qt::Key_Enter, Qt::Key_Return},
                          {"Tab", Qt::Key_Tab, Qt::Key_Tab}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        EditorPrueba ed;
        ed.show();
        ed.Modificar(true);
        ed.ponActual(ed.lineaVacia(), EditorPrueba::cClave);
        asienta();
        // a scan: its first key opens the cell, the rest follow into the editor
        tecla(ed.Grid, Qt::Key_T, QStringLiteral("t"));
        asienta();
        // The lines below type into this editor, so there is no going on without it.
        ASSERT_TRUE(ed.Delegado->editorAbierto);
        escribe(ed.Delegado->editorAbierto, QStringLiteral("or1"));
        tecla(ed.Delegado->editorAbierto, c.fin);
        asienta();
        // Exactly one commit: ending the edit with a key and closing the editor must not deliver
        // the text twice.
        ASSERT_EQ(ed.celdas.size(), 1u);
        // The "t" that opened the cell is kept and "or1" follows it. The hook gets the text as
        // typed; capitals come only with the catalogue search.
        EXPECT_EQ(ed.celdas[0].texto, QStringLiteral("tor1"));
        EXPECT_EQ(ed.celdas[0].columna, EditorPrueba::cClave);
        EXPECT_EQ(ed.celdas[0].tecla, c.esperada);
        EXPECT_EQ(ed.agregados, QList<int>{1});
        EXPECT_FALSE(ed.Delegado->editorAbierto);
    }
}

TEST_F(EditorDocumentoTest, ACapturedKeyFillsItsLineAndTheFocusGoesToItsQuantity) {
    struct Caso {
        const char* nombre;
        QString texto;
        bool sinAlmacen;
        bool rechaza;
        QStringList avisos;
        int partidas;
        int columna; // current after the capture
    };
    // "clavo" becomes CLAVO, article 2, which fills the line and moves to the quantity. In the
    // other cases the line stays empty and the current cell remains on the key, to type it again;
    // the blank one does so without any message.
    const Caso casos[] = {
        {"a key", QStringLiteral("clavo"), false, false, {}, 1, EditorPrueba::cCantidad},
        {"blank", QStringLiteral("  "), false, false, {}, 0, EditorPrueba::cClave},
        {"no warehouse yet",
         QStringLiteral("clavo"),
         true,
         false,
         {QStringLiteral("sin almacén")},
         0,
         EditorPrueba::cClave},
        {"unknown key",
         QStringLiteral("xyz"),
         false,
         false,
         {QStringLiteral("no existe")},
         0,
         EditorPrueba::cClave},
        {"article refused",
         QStringLiteral("clavo"),
         false,
         true,
         {QStringLiteral("rechazado")},
         0,
         EditorPrueba::cClave},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        EditorPrueba ed;
        ed.show();
        ed.Modificar(true);
        ed.sinAlmacen = c.sinAlmacen;
        // 2 is the article "clavo" stands for, so the key is found and the refusal comes later,
        // from AgregaArt.
        if (c.rechaza) ed.rechazados << 2;
        const int row = ed.lineaVacia();
        ed.ponActual(row, EditorPrueba::cClave);
        mensajes.clear();
        ed.captura(row, c.texto);
        asienta();
        EXPECT_EQ(mensajes, c.avisos);
        EXPECT_EQ(ed.lineasConArticulo(), c.partidas);
        EXPECT_EQ(ed.mDetalle->rowCount(), 1); // on the line begun, not a new one
        // The index belongs to the view, which may be filtered, so it is turned into a table row
        // before comparing.
        EXPECT_EQ(ed.Modelo->tableRow(ed.Grid->currentIndex()), row);
        EXPECT_EQ(ed.Grid->currentIndex().column(), c.columna);
    }
}

TEST_F(EditorDocumentoTest, EnterMovesFromTheKeyToAQuantityThatMustReachOne) {
    struct Caso {
        const char* nombre;
        bool articulo;
        int columna;
        double cantidad;
        int actualTras; // current column after Enter
        bool aceptada;
        bool aviso;
    };
    // The rounded quantity is what must reach one: 0.5000001 rounds to 1 and is accepted, while
    // 0.5 rounds to 0 and gives the message. A line without article gives neither, whatever its
    // quantity.
    const Caso casos[] = {
        {"key of a line with article", true, EditorPrueba::cClave, 1, EditorPrueba::cCantidad, false, false},
        {"key of a line without article", false, EditorPrueba::cClave, 0, EditorPrueba::cClave, false, false},
        {"quantity of one", true, EditorPrueba::cCantidad, 1, EditorPrueba::cCantidad, true, false},
        {"quantity that rounds to one", true, EditorPrueba::cCantidad, 0.5000001, EditorPrueba::cCantidad,
         true, false},
        {"half rounds to even: zero", true, EditorPrueba::cCantidad, 0.5, EditorPrueba::cCantidad, false,
         true},
        {"zero", true, EditorPrueba::cCantidad, 0, EditorPrueba::cCantidad, false, true},
        {"negative", true, EditorPrueba::cCantidad, -3, EditorPrueba::cCantidad, false, true},
        {"quantity of a line without article", false, EditorPrueba::cCantidad, 0, EditorPrueba::cCantidad,
         false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        EditorPrueba ed;
        ed.show();
        ed.Modificar(true);
        int row = ed.lineaVacia();
        if (c.articulo) {
            // The empty line is taken out first, so that AgregaArt finds no line to fill and
            // appends its own as row 0, the only one in the table.
            ed.mDetalle->remove(row);
            ed.AgregaArt(1, 1, QString(), QString());
            row = 0;
        }
        // After AgregaArt, which writes a quantity of 1 that would hide the one under test.
        ed.mDetalle->set(row, EditorPrueba::fCantidad, c.cantidad);
        ed.ponActual(row, c.columna);
        asienta();
        mensajes.clear();
        // Sent to the grid with no cell open, so it goes through EditorPrueba's eventFilter to
        // enterEnLinea.
        tecla(ed.Grid, Qt::Key_Return);
        asienta();
        EXPECT_EQ(ed.Grid->currentIndex().column(), c.actualTras);
        EXPECT_EQ(ed.aceptadas, c.aceptada ? QList<int>{row} : QList<int>{});
        EXPECT_EQ(mensajes, c.aviso ? QStringList{TextoCantidadInvalida} : QStringList{});
    }
}

TEST_F(EditorDocumentoTest, OutsideEditModeTheCellsDoNotOpen) {
    EditorPrueba ed;
    ed.show();
    // Added by code, without entering edit mode: the lock is on the cells, not on the table.
    ed.AgregaArt(1, 4, QString(), QString());
    ed.ponActual(0, EditorPrueba::cCantidad);
    asienta();
    tecla(ed.Grid, Qt::Key_7, QStringLiteral("7"));
    asienta();
    EXPECT_FALSE(ed.Delegado->editorAbierto);
    // The hook was not called either, so the 7 was not committed by some other way.
    EXPECT_TRUE(ed.celdas.empty());
    EXPECT_EQ(ed.mDetalle->real(0, EditorPrueba::fCantidad), 4);
}

TEST_F(EditorDocumentoTest, AValueOpenedCellReplacesItsTextAndPostsOnEnterAtOnce) {
    EditorPrueba ed(true);
    // Gives the text a cell opens with, so a quantity of 3 shows as "[3]" and the test can tell it
    // from the plain value.
    ed.Delegado->textoEditor = [](const QModelIndex& i) {
        return QStringLiteral("[%1]").arg(i.data().toString());
    };
    ed.show();
    ed.Modificar(true);
    ed.AgregaArt(2, 3, QString(), QString());
    ed.ponActual(0, EditorPrueba::cCantidad);
    asienta();
    tecla(ed.Grid, Qt::Key_F2);
    asienta();
    auto* e = qobject_cast<QLineEdit*>(ed.Delegado->editorAbierto.data());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), QStringLiteral("[3]"));
    // All the text is selected, which is why the 5 typed next replaces "[3]" instead of joining
    // it.
    EXPECT_EQ(e->selectedText(), e->text());
    escribe(e, QStringLiteral("5"));
    // No asienta between this key and the checks: the value has to be in the table when the key
    // returns. Only the closing of the editor is checked after it.
    tecla(e, Qt::Key_Return);
    // posted before the key returns, and the window's own step called with the column
    ASSERT_EQ(ed.celdas.size(), 1u);
    EXPECT_EQ(ed.celdas[0].texto, QStringLiteral("5"));
    EXPECT_EQ(ed.mDetalle->real(0, EditorPrueba::fCantidad), 5);
    EXPECT_EQ(ed.postEnter, QList<int>{EditorPrueba::cCantidad});
    asienta();
    EXPECT_FALSE(ed.Delegado->editorAbierto);
}

TEST_F(EditorDocumentoTest, SearchFiltersTheLinesAndTotalsCountOnlyArticles) {
    EditorPrueba ed;
    // Two names hold both "1/4" and a T, with the words in the opposite order to the search; the
    // other holds neither.
    ed.nombres = {{1, QStringLiteral("TORNILLO 1/4")},
                  {2, QStringLiteral("CLAVO 2")},
                  {3, QStringLiteral("TUERCA 1/4")}};
    ed.show();
    ed.Modificar(true);
    ed.AgregaArt(1, 2.5, QString(), QString());
    ed.AgregaArt(2, 10, QString(), QString());
    ed.AgregaArt(3, 1, QString(), QString());
    ed.lineaVacia(); // the line being begun
    // 2.5 + 10 + 1 gives 13.5 units in 3 lines; the fourth line, without article, adds to neither
    // figure.
    const EditorDocumento::Totales t = ed.totalesLineas();
    EXPECT_EQ(t.partidas, 3);
    EXPECT_DOUBLE_EQ(t.unidades, 13.5);
    EXPECT_EQ(ed.lineasConArticulo(), 3);

    // "1/4 T" appears in no name as a whole, so the lines found show that each word is matched on
    // its own.
    ed.Busca->setText(QStringLiteral("1/4 t"));
    asienta();
    EXPECT_EQ(ed.Busca->text(), QStringLiteral("1/4 T"));
    QStringList vistas;
    // Goes through tableRow because a filtered view has its own numbering: view rows 0, 1 and 2
    // are table rows 0, 2 and 3 here.
    for (int i = 0; i < ed.Modelo->rowCount(); ++i)
        vistas << ed.mDetalle->text(ed.Modelo->tableRow(ed.Modelo->index(i, 0)), EditorPrueba::fNombre);
    // the line without article stays in view to capture on
    EXPECT_EQ(vistas, (QStringList{QStringLiteral("TORNILLO 1/4"), QStringLiteral("TUERCA 1/4"), QString()}));
    ed.Busca->clear();
    asienta();
    EXPECT_EQ(ed.Modelo->rowCount(), 4);
}

TEST_F(EditorDocumentoTest, NumbersShowWithThousandsAndTheirDecimals) {
    struct Caso {
        double v;
        // At least minDec decimals are shown, padded with zeros, and at most maxDec, by rounding:
        // 0.1 with 2 and 2 gives 0.10, and 1234.5 with 0 and 3 gives 1,234.5.
        int minDec, maxDec;
        const char* texto;
    };
    // The edges are in the rounding: -0.0001 becomes 0 and must lose its sign, and 999.9996
    // becomes 1,000, so the thousands separator depends on the rounded number and not on the
    // original.
    const Caso casos[] = {{1234.5, 0, 3, "1,234.5"},        {1234567.0, 2, 2, "1,234,567.00"},
                          {-1234.5678, 0, 3, "-1,234.568"}, {-0.0001, 0, 3, "0"},
                          {999.9996, 0, 3, "1,000"},        {0.1, 2, 2, "0.10"}};
    for (const Caso& c : casos)
        EXPECT_EQ(FormatoNumero(c.v, c.minDec, c.maxDec), QString::fromUtf8(c.texto)) << c.v;
}

} // namespace
