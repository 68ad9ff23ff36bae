-- Version 12: numbered projects and folders, no order keys yet.
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL DEFAULT (datetime('now')), sort_order INTEGER,
  folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL, archived_at TEXT);
CREATE TABLE folders (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  sort_order INTEGER NOT NULL DEFAULT 0, collapsed INTEGER NOT NULL DEFAULT 0, shared INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')), archived_at TEXT);
INSERT INTO projects (id, name, sort_order) VALUES ('p1', 'beta', 2), ('p2', 'Alpha', 0), ('p3', 'gamma', 1);
INSERT INTO folders (id, name, sort_order) VALUES ('f1', 'Work', 1), ('f2', 'home', 1), ('f3', 'Archive', 0);
PRAGMA user_version = 12;
