// Service layer: settings, REST client, JSON, operations and session.
