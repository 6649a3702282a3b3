-- Tables shared by the client applications and the console.
CREATE TABLE _Params (
    paramID int IDENTITY(1,1) PRIMARY KEY,
    paramGroup int NOT NULL,
    paramCode int NOT NULL,
    paramValidityFrom datetime NOT NULL,
    paramValidityTo datetime NOT NULL,
    paramValNum numeric(18,4) NULL,
    paramValText varchar(255) NULL
)
GO
CREATE TABLE _AppSessions (
    aseID int IDENTITY(1,1) PRIMARY KEY,
    aseUser varchar(50) NOT NULL,
    aseHostInfo varchar(100) NULL,
    aseStartTime datetime NOT NULL,
    aseLastActivityTime datetime NOT NULL
)
GO
CREATE TABLE _Packages (
    pkgID int IDENTITY(1,1) PRIMARY KEY,
    pkgType int NOT NULL,
    pkgChanging bit NULL,
    pkgUserName varchar(100) NOT NULL,
    pkgFileName varchar(255) NOT NULL
)
GO
