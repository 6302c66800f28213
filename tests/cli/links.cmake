set(KESTRIN_AREA_LIBS kestrin_cli)
