-- Loyalty points at volume, for the price-checker benchmark: 1,000 customers ("Cliente de volumen
-- 0001" ...), each with a points card "PTSB000001" ... and 20 movements (20,000 rows: every fourth
-- spends, every seventh is cancelled "X"). Goes after schema/verificador.sql, with or without
-- verificador_demo.sql and bench_catalog.sql; adds the points role and the one-row settings tables'
-- rows when they are missing. Not part of the manifest.
-- Encoding: UTF-8.

SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE VARIABLE ROL INTEGER;
DECLARE VARIABLE N INTEGER;
DECLARE VARIABLE M INTEGER;
DECLARE VARIABLE CLI INTEGER;
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM KVO_CONF_VERIFICADOR)) THEN
    INSERT INTO KVO_CONF_VERIFICADOR (ULTIMA_ACTUALIZACION) VALUES (TIMESTAMP '2025-01-01 00:00:00');
  IF (NOT EXISTS (SELECT 1 FROM KVO_CONF_VERIFICADOR2)) THEN
    INSERT INTO KVO_CONF_VERIFICADOR2 (VERSION_PRECIOS) VALUES (1);
  SELECT FIRST 1 ROL_CLAVE_CLI_ID FROM ROLES_CLAVES_CLIENTES WHERE NOMBRE = 'Clave Puntos'
    ORDER BY ROL_CLAVE_CLI_ID INTO :ROL;
  IF (ROL IS NULL) THEN
    INSERT INTO ROLES_CLAVES_CLIENTES (ROL_CLAVE_CLI_ID, NOMBRE, ES_PPAL) VALUES (-1, 'Clave Puntos', 'N')
    RETURNING ROL_CLAVE_CLI_ID INTO :ROL;
  N = 1;
  WHILE (N <= 1000) DO
  BEGIN
    INSERT INTO CLIENTES (CLIENTE_ID, NOMBRE) VALUES (-1, 'Cliente de volumen ' || LPAD(:N, 4, '0'))
    RETURNING CLIENTE_ID INTO :CLI;
    INSERT INTO CLAVES_CLIENTES (CLAVE_CLIENTE_ID, CLAVE_CLIENTE, CLIENTE_ID, ROL_CLAVE_CLI_ID)
    VALUES (-1, 'PTSB' || LPAD(:N, 6, '0'), :CLI, :ROL);
    M = 1;
    WHILE (M <= 20) DO
    BEGIN
      INSERT INTO KVO_PUNTOS (PUNTO_ID, CLIENTE_ID, FECHA, TIPO_DOCTO, NATURALEZA, VALOR_PUNTOS)
      VALUES (-1, :CLI, DATEADD(:M DAY TO DATE '2025-01-01'), IIF(MOD(:M, 7) = 0, 'X', 'V'),
              IIF(MOD(:M, 4) = 0, 'S', 'E'), MOD(:N * 13 + :M * 7, 90) + 10);
      M = M + 1;
    END
    N = N + 1;
  END
END^
SET TERM ; ^
COMMIT;
