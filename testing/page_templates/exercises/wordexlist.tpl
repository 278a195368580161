<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<v n="INDEX_URL"><TMPL_VAR NAME="INDEX_URL" ESCAPE=HTML></v>
</body></html>
