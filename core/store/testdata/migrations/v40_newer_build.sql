-- Version 40, written by a newer build whose tables lack columns this build
-- needs: no folders, no sync tables, early task and project forms.
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL DEFAULT (datetime('now')), shared INTEGER NOT NULL DEFAULT 0);
CREATE TABLE tasks (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id), title TEXT NOT NULL,
  details TEXT, priority TEXT NOT NULL DEFAULT 'normal', status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (datetime('now')), completed_at TEXT, later_field TEXT);
CREATE TABLE quarantined_ops (op_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, seq INTEGER NOT NULL,
  entity TEXT NOT NULL, entity_id TEXT NOT NULL, deleted INTEGER NOT NULL, fields TEXT NOT NULL,
  reason TEXT NOT NULL, client_ts TEXT, first_seen TEXT NOT NULL DEFAULT (datetime('now')),
  attempts INTEGER NOT NULL DEFAULT 1);
CREATE TABLE placement_published (project_id TEXT PRIMARY KEY, folder TEXT);
INSERT INTO projects (id, name) VALUES ('p1', 'Home');
INSERT INTO tasks (id, project_id, title, later_field) VALUES ('t1', 'p1', 'Kept', 'from the future');
INSERT INTO placement_published VALUES ('p1', 'Work');
PRAGMA user_version = 40;
